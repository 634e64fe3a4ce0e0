/*
 * Picks a thumbnail drawer by the kind that contentKindForFile reads from the file's first bytes,
 * and hands the path and size to that kind's handler. Text and HTML share the text handler; media
 * and other kinds get a null image here.
 */
#include "platform/ContentThumbnails.h"

#include "platform/ContentKind.h"
#include "platform/FontContent.h"
#include "platform/PdfContent.h"
#include "platform/PictureContent.h"
#include "platform/SvgContent.h"
#include "platform/TextContent.h"

namespace tessaly {

QImage ContentThumbnails::thumbnail(const QString &path, int maxSize)
{
    // A zero or negative size draws nothing, and the file is not even read.
    if (maxSize <= 0)
        return {};
    switch (contentKindForFile(path)) {
    case ContentKind::Picture:
        return PictureContent::thumbnail(path, maxSize);
    case ContentKind::Svg:
        return SvgContent::thumbnail(path, maxSize);
    case ContentKind::Pdf:
        return PdfContent::thumbnail(path, maxSize);
    case ContentKind::Text:
    case ContentKind::Html:
        return TextContent::thumbnail(path, maxSize);
    case ContentKind::Font:
        return FontContent::thumbnail(path, maxSize);
    case ContentKind::Media:
    case ContentKind::Other:
        break;
    }
    return {};
}

} // namespace tessaly
