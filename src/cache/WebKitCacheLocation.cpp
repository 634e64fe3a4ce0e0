/*
 * Works out, once per process, where the WebKit network cache lies. The base path comes from
 * Util::safariCachePath(). The version folder is the first entry of its WebKitCache folder whose
 * name begins with "Version ", or "Version 14" when there is none. Both values sit in one
 * function-local static shared by every public method and guarded by a single mutex. The *Locked
 * helpers expect that mutex to be held already, since locking a std::mutex twice from one thread
 * is undefined. reset() clears both values under the same lock, so the next request computes them
 * again.
 */
#include "cache/WebKitCacheLocation.h"

#include "cache/LenientInteger.h"
#include "cache/Util.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <mutex>
#include <optional>

namespace tessaly {

namespace {

// The folder's full path and the number read from its name; version stays 0 unless the name has
// exactly two space-separated parts.
struct VersionFolder {
    QString path;
    quint64 version = 0;
};

// Held once worked out; a version folder that appears or changes later is seen after a restart.
struct ClassValues {
    std::mutex mutex;
    std::optional<QString> basePath;
    std::optional<VersionFolder> versionFolder;
};

ClassValues &classValues()
{
    // Built on the first call, with thread-safe initialisation as the language guarantees for
    // function-local statics, and kept until exit.
    static ClassValues values;
    return values;
}

// The caller holds values.mutex; Util::safariCachePath() is asked only while the value is unset.
QString basePathLocked(ClassValues &values)
{
    if (!values.basePath)
        values.basePath = Util::safariCachePath();
    return *values.basePath;
}

// The first entry, in listing order, whose name begins with "Version "; a file counts too.
std::optional<QString> firstVersionEntry(const QString &webkitCache)
{
    DIR *dir = ::opendir(QFile::encodeName(webkitCache).constData());
    // A folder that cannot be opened gives no entry, so the caller falls back to the default name.
    if (!dir)
        return std::nullopt;
    std::optional<QString> found;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // readdir gives file-system order, not sorted order, so with several version folders
        // present any of them may be the one taken.
        if (name.startsWith(QLatin1String("Version "))) {
            found = name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

VersionFolder versionFolderLocked(ClassValues &values)
{
    if (!values.versionFolder) {
        const QString webkitCache = basePathLocked(values) + QStringLiteral("/WebKitCache");
        const std::optional<QString> name = firstVersionEntry(webkitCache);
        VersionFolder folder;
        folder.path = webkitCache + QLatin1Char('/') + name.value_or(QStringLiteral("Version 14"));
        if (name) {
            // Example: "Version 14" splits into "Version" and "14" and gives 14; "Version 14 beta"
            // has three parts and leaves version at 0.
            const QStringList parts = name->split(QLatin1Char(' '));
            if (parts.size() == 2)
                // A negative number keeps its two's complement bits.
                folder.version = quint64(LenientInteger::read(parts[1]));
        }
        values.versionFolder = folder;
    }
    return *values.versionFolder;
}

VersionFolder versionFolder()
{
    ClassValues &values = classValues();
    std::lock_guard lock(values.mutex);
    return versionFolderLocked(values);
}

} // namespace

QString WebKitCacheLocation::basePath()
{
    ClassValues &values = classValues();
    std::lock_guard lock(values.mutex);
    return basePathLocked(values);
}

quint64 WebKitCacheLocation::version()
{
    return versionFolder().version;
}

QString WebKitCacheLocation::versionFolderPath()
{
    return versionFolder().path;
}

QString WebKitCacheLocation::recordsPath()
{
    return versionFolderPath() + QStringLiteral("/Records");
}

QString WebKitCacheLocation::blobsPath()
{
    return versionFolderPath() + QStringLiteral("/Blobs");
}

void WebKitCacheLocation::reset()
{
    ClassValues &values = classValues();
    std::lock_guard lock(values.mutex);
    values.basePath.reset();
    values.versionFolder.reset();
}

} // namespace tessaly
