/*
 * Routes named posts through one shared ObserverList: each observer receives every post, wrapped
 * so that it passes on only those whose name equals its own.
 */
#include "platform/NotificationCenter.h"

namespace tessaly {

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Never deleted, so posts made late in the process's exit still find it.
    static NotificationCenter *center = new NotificationCenter; // lives as long as the process
    return *center;
}

NotificationCenter::Observation NotificationCenter::addObserver(const QString &name, Observer observer)
{
    return observers_.add(
        [name, observer = std::move(observer)](const QString &posted, const QString &object) {
            if (posted == name)
                observer(posted, object);
        });
}

void NotificationCenter::post(const QString &name, const QString &object)
{
    observers_.notify(name, object);
}

} // namespace tessaly
