#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tessaly {

// Announces named events with a text object (such as a finished download's path) to whoever in this
// process observes that name. Nothing is expected back from an observer.
// Threads: any thread posts; observers are called on the posting thread, one post at a time each.
class NotificationCenter {
    struct Registration;

public:
    using Observer = std::function<void(const QString &name, const QString &object)>;

    // One observer's registration; it ends when removed or destroyed, exactly once.
    // Threads: any; the observer may remove its own registration from within a call.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation &&other) noexcept = default;
        Observation &operator=(Observation &&other) noexcept;
        ~Observation();

        // Once this returns, no call is running on another thread and none starts.
        void remove();
        bool isActive() const;

    private:
        friend class NotificationCenter;
        explicit Observation(std::shared_ptr<Registration> registration);
        std::shared_ptr<Registration> registration_;
    };

    static NotificationCenter &defaultCenter();

    [[nodiscard]] Observation addObserver(const QString &name, Observer observer);
    void post(const QString &name, const QString &object);

private:
    NotificationCenter() = default;

    std::mutex mutex_;
    std::vector<std::weak_ptr<Registration>> registrations_;
};

} // namespace tessaly
