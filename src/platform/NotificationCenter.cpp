#include "platform/NotificationCenter.h"

#include <algorithm>

namespace tessaly {

struct NotificationCenter::Registration {
    QString name;
    Observer observer;
    // Held around each call and by the removal, so that a removal waits for a running call; recursive,
    // so that an observer may post again or remove itself.
    std::recursive_mutex callMutex;
    bool active = true;
};

NotificationCenter::Observation::Observation(std::shared_ptr<Registration> registration)
    : registration_(std::move(registration))
{
}

NotificationCenter::Observation &NotificationCenter::Observation::operator=(Observation &&other) noexcept
{
    if (this != &other) {
        remove();
        registration_ = std::move(other.registration_);
    }
    return *this;
}

NotificationCenter::Observation::~Observation()
{
    remove();
}

void NotificationCenter::Observation::remove()
{
    if (!registration_)
        return;
    {
        std::lock_guard guard(registration_->callMutex);
        registration_->active = false;
    }
    // The centre forgets expired entries at its next registration or post.
    registration_.reset();
}

bool NotificationCenter::Observation::isActive() const
{
    return registration_ != nullptr;
}

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter *center = new NotificationCenter; // lives as long as the process
    return *center;
}

NotificationCenter::Observation NotificationCenter::addObserver(const QString &name, Observer observer)
{
    auto registration = std::make_shared<Registration>();
    registration->name = name;
    registration->observer = std::move(observer);
    std::lock_guard guard(mutex_);
    std::erase_if(registrations_, [](const auto &entry) { return entry.expired(); });
    registrations_.push_back(registration);
    return Observation(registration);
}

void NotificationCenter::post(const QString &name, const QString &object)
{
    std::vector<std::shared_ptr<Registration>> receivers;
    {
        std::lock_guard guard(mutex_);
        std::erase_if(registrations_, [](const auto &entry) { return entry.expired(); });
        for (const auto &entry : registrations_) {
            auto registration = entry.lock();
            if (registration && registration->name == name)
                receivers.push_back(std::move(registration));
        }
    }
    // Called outside the centre's lock, so that an observer may register, remove or post.
    for (const auto &registration : receivers) {
        std::lock_guard guard(registration->callMutex);
        if (registration->active)
            registration->observer(name, object);
    }
}

} // namespace tessaly
