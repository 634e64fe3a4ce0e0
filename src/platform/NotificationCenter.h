#pragma once

#include "platform/ObserverList.h"

#include <QString>

#include <functional>

namespace tessaly {

// Announces named events with a text object (such as a finished download's path) to whoever in this
// process observes that name. Nothing is expected back from an observer.
// Threads: any thread posts; observers are called on the posting thread, one post at a time each.
class NotificationCenter {
public:
    using Observer = std::function<void(const QString &name, const QString &object)>;

    // One observer's registration; it ends when removed or destroyed, exactly once.
    // Threads: any; the observer may remove its own registration from within a call.
    using Observation = ObserverList<const QString &, const QString &>::Observation;

    static NotificationCenter &defaultCenter();

    [[nodiscard]] Observation addObserver(const QString &name, Observer observer);
    void post(const QString &name, const QString &object);

private:
    NotificationCenter() = default;

    ObserverList<const QString &, const QString &> observers_;
};

} // namespace tessaly
