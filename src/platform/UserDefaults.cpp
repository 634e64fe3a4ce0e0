/*
 * Keeps one process-wide map of registered defaults behind a mutex; readers get the stored value
 * or an invalid QVariant.
 */
#include "platform/UserDefaults.h"

namespace tessaly {

UserDefaults &UserDefaults::standardUserDefaults()
{
    static UserDefaults defaults;
    return defaults;
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(mutex_);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        registered_.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(mutex_);
    return registered_.value(key);
}

bool UserDefaults::boolForKey(const QString &key) const
{
    // An invalid QVariant converts to false.
    return objectForKey(key).toBool();
}

} // namespace tessaly
