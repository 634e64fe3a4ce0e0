/*
 * Chooses where a thumbnail comes from: the helper program for the content kinds it draws, or the
 * desktop thumbnailers, matched by MIME type, for media and unknown files.
 */
#include "platform/Thumbnailer.h"

#include "platform/ContentKind.h"
#include "platform/DesktopThumbnailers.h"
#include "platform/RenderService.h"

#include <QMimeDatabase>

namespace tessaly {

QImage Thumbnailer::thumbnailForFile(const QString &path, int maxSize, const Cancelled &cancelled)
{
    if (maxSize <= 0)
        return {};
    const ContentKind kind = contentKindForFile(path);
    if (kind != ContentKind::Media && kind != ContentKind::Other)
        return RenderService::render({RenderRequest::Task::Thumbnail, path, QSize(maxSize, maxSize)},
                                     cancelled)
            .image;
    // The type is judged from the file's bytes as well as its name; the aliases let a thumbnailer
    // registered under another name of the same type match.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    QStringList names{type.name()};
    names += type.aliases();
    return DesktopThumbnailers::thumbnail(path, names, maxSize, cancelled);
}

} // namespace tessaly
