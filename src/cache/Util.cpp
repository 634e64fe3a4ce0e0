#include "cache/Util.h"

#include "cache/PathRules.h"
#include "platform/MimeRegistry.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <optional>

namespace tessaly {

namespace {
struct StoredCachePath {
    std::mutex mutex;
    std::optional<QString> path;
};
StoredCachePath &storedCachePath()
{
    static StoredCachePath stored;
    return stored;
}
} // namespace

QString Util::safariCachePath()
{
    StoredCachePath &stored = storedCachePath();
    std::lock_guard lock(stored.mutex);
    if (!stored.path)
        stored.path = safariCachePathForHome(QDir::homePath());
    return *stored.path;
}

QString Util::safariCachePathForHome(const QString &home)
{
    const QDir dir(home);
    const QString container = dir.filePath(
        QStringLiteral("Library/Containers/com.apple.Safari/Data/Library/Caches/com.apple.Safari"));
    if (QFileInfo::exists(container) || QFileInfo(container).isSymLink())
        return container;
    return dir.filePath(QStringLiteral("Library/Caches/com.apple.Safari"));
}

void Util::setSafariCachePathForTesting(const QString &path)
{
    StoredCachePath &stored = storedCachePath();
    std::lock_guard lock(stored.mutex);
    stored.path = path;
}

QString Util::filenameForURL(const QString &url)
{
    return filenameInURL(url).toString();
}

QStringView Util::filenameInURL(QStringView url)
{
    QStringView name = PathRules::lastPathComponent(url);
    // A NUL (a URL may hold a decoded %00) would end the name wherever it becomes a file name; the
    // name ends there here too, rather than joining the text on both sides into one it never had.
    for (const QChar stop : {u'?', u'#', u'[', u';', u'\0'}) {
        const qsizetype at = name.indexOf(stop);
        if (at >= 0)
            name.truncate(at);
    }
    return name;
}

QString Util::UTIForMIMEType(const QString &mimeType)
{
    return MimeRegistry::preferredIdentifierForMimeType(mimeType);
}

QString Util::extensionForContentType(const QString &mimeType)
{
    if (mimeType.isEmpty())
        return {};
    return MimeRegistry::preferredExtensionForIdentifier(UTIForMIMEType(mimeType));
}

} // namespace tessaly
