#include "platform/Thumbnailer.h"

#include "platform/ContentThumbnails.h"
#include "platform/DesktopThumbnailers.h"
#include "platform/MimeRegistry.h"

#include <QImageReader>
#include <QMimeDatabase>

namespace tessaly {

QImage Thumbnailer::thumbnailForFile(const QString &path, int maxSize, const Cancelled &cancelled)
{
    if (maxSize <= 0)
        return {};
    // The content decides: a cached body's name comes from the page and says little about it.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    if (MimeRegistry::inheritsAny(type, {"image/svg+xml"}))
        return ContentThumbnails::svg(path, maxSize);
    if (MimeRegistry::inheritsAny(type, {"application/pdf"}))
        return ContentThumbnails::pdf(path, maxSize);
    if (MimeRegistry::inheritsAny(type,
                                  {"font/ttf", "font/otf", "font/woff", "font/woff2", "font/collection"}))
        return ContentThumbnails::font(path, maxSize);
    // Before the pictures: an image reader also claims XML of any kind.
    if (MimeRegistry::inheritsAny(
            type, {"text/plain", "application/xml", "application/json", "application/javascript"}))
        return ContentThumbnails::text(path, maxSize);
    if (QImageReader::imageFormat(path).size() > 0)
        return ContentThumbnails::image(path, maxSize);
    QStringList names{type.name()};
    names += type.aliases();
    return DesktopThumbnailers::thumbnail(path, names, maxSize, cancelled);
}

} // namespace tessaly
