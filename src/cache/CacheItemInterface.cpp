#include "cache/CacheItemInterface.h"

#include "cache/PathRules.h"
#include "cache/Util.h"
#include "platform/TemporaryFolder.h"

#include <QRegularExpression>

namespace tessaly {

bool CacheItemInterface::isValidForTypeFilter(const QString &pattern) const
{
    if (pattern.isEmpty())
        return true;
    const QString mimeType = type();
    if (mimeType.isEmpty())
        return false;
    // A search asks with one pattern for every item: compiled once per thread, not per item.
    thread_local QRegularExpression expression;
    if (expression.pattern() != pattern) {
        expression.setPattern(pattern);
        expression.optimize();
    }
    return expression.isValid() && expression.match(mimeType).hasMatch();
}

QImage CacheItemInterface::previewPicture(QSize, const Cancelled &) const
{
    return previewImage();
}

bool CacheItemInterface::previewWriteIsQuick() const
{
    // A stated size may be wrong either way: the write at once is for bodies small by any account,
    // and a body file that is only linked costs nothing on a worker either.
    bool known = false;
    const qint64 stated = size().toLongLong(&known);
    return known && stated >= 0 && stated <= kLargestPreviewWrittenAtOnce;
}

bool CacheItemInterface::writePreviewSource(const QString &path, const Cancelled &) const
{
    return exportItemAtPath(path);
}

QString CacheItemInterface::dateString() const
{
    const QDateTime when = date();
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString CacheItemInterface::iconExtension() const
{
    const QString mimeType = type();
    const QString extension = mimeType.isEmpty() ? QString() : Util::extensionForContentType(mimeType);
    return extension.isEmpty() ? PathRules::extension(filename()) : extension;
}

QString CacheItemInterface::itemFilename() const
{
    QString name = filename();
    // "." and ".." would name a folder and its parent in export and preview paths, a name with a
    // "/" (the one "/" of a URL that is all slashes) the root or a path of its own, and a NUL would
    // cut the path short.
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(QChar::Null)))
        name.clear();
    QString stem = PathRules::stem(name);
    if (stem.isEmpty())
        stem = QStringLiteral("Untitled");
    QString extension = PathRules::extension(name);
    const QString mimeType = type();
    if (extension.isEmpty() ||
        (extension == QLatin1String("php") && !mimeType.startsWith(QLatin1String("text"))))
        extension = Util::extensionForContentType(mimeType);
    if (name.isEmpty())
        name = QStringLiteral("Untitled");
    // A path component of a URL may be far longer than a file system takes for a name (255 bytes
    // on most); some room is left for the number an export adds to a name in use.
    constexpr qsizetype longestName = 240;
    if (extension.isEmpty())
        return PathRules::utf8Prefix(name, longestName);
    extension = PathRules::utf8Prefix(extension, longestName / 2);
    stem = PathRules::utf8Prefix(stem, longestName - 1 - extension.toUtf8().size());
    return stem + QLatin1Char('.') + extension;
}

QString CacheItemInterface::previewItemPath() const
{
    return TemporaryFolder::fileIn(PreviewLock::previewFolder(), itemFilename());
}

QUrl CacheItemInterface::previewItemURL() const
{
    return QUrl::fromLocalFile(previewItemPath());
}

void CacheItemInterface::lockPreview()
{
    const QString path = previewItemPath();
    if (!previewLock_)
        previewLock_ = std::make_unique<PreviewLock>();
    // Without a usable preview folder there is nowhere to write; the lock still counts.
    if (!previewLock_->lock(path) || path.isEmpty())
        return;
    const std::weak_ptr<const CacheItemInterface> self = weak_from_this();
    if (previewWriteIsQuick() || self.expired()) {
        exportItemAtPath(path);
        return;
    }
    previewLock_->writeInBackground([self](const QString &target, const Cancelled &cancelled) {
        const auto item = self.lock();
        return item && item->exportItemAtPathUnlessCancelled(target, cancelled);
    });
}

void CacheItemInterface::whenPreviewItemReady(std::function<void()> ready)
{
    if (previewLock_)
        previewLock_->whenReady(std::move(ready));
    else
        ready(); // never locked: no write under way
}

void CacheItemInterface::unlockPreview()
{
    if (previewLock_ && previewLock_->unlock())
        cleanupPreview();
}

void CacheItemInterface::cleanupPreview()
{
    PreviewLock::removePreviewFile(previewItemPath());
}

} // namespace tessaly
