#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

namespace tessaly {

// The application's defaults: values registered at launch, kept in memory and read by name.
// Nothing is stored between runs.
// Threads: any thread.
class UserDefaults {
public:
    static UserDefaults &standardUserDefaults();

    // Adds the values; a key registered again takes the newer value.
    void registerDefaults(const QVariantMap &defaults);
    // Invalid when the key was never registered.
    QVariant objectForKey(const QString &key) const;
    // False when the key was never registered.
    bool boolForKey(const QString &key) const;

private:
    UserDefaults() = default;

    mutable std::mutex mutex_;
    QVariantMap registered_;
};

} // namespace tessaly
