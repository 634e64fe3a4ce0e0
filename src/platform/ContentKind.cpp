#include "platform/ContentKind.h"

#include "platform/DesktopThumbnailers.h"
#include "platform/FontContent.h"
#include "platform/HtmlContent.h"
#include "platform/PdfContent.h"
#include "platform/PictureContent.h"
#include "platform/SvgContent.h"
#include "platform/TextContent.h"

#include <QImageReader>
#include <QList>
#include <QMimeDatabase>

namespace tessaly {

namespace {

struct KindTypes {
    ContentKind kind;
    QStringList types;
};

// Tried in this order; a type is claimed by the first kind naming it or one of its ancestors.
// HTML before text, which it inherits from; pictures by type before text, so that the picture
// formats written as text (XPM, XBM) stay pictures; fonts before both.
const QList<KindTypes> &kindsInOrder()
{
    static const QList<KindTypes> kinds{
        {ContentKind::Svg, SvgContent::contentTypes()},
        {ContentKind::Pdf, PdfContent::contentTypes()},
        {ContentKind::Font, FontContent::contentTypes()},
        {ContentKind::Html, HtmlContent::contentTypes()},
        {ContentKind::Picture, PictureContent::contentTypes()},
        {ContentKind::Text, TextContent::contentTypes()},
        {ContentKind::Media, DesktopThumbnailers::mediaTypes()},
    };
    return kinds;
}

// "audio/*" names every audio type.
bool names(const QString &pattern, const QString &type)
{
    if (pattern.endsWith(QLatin1String("/*")))
        return type.startsWith(QStringView(pattern).chopped(1));
    return type == pattern;
}

bool claims(const QStringList &patterns, const QMimeType &type)
{
    QStringList family{type.name()};
    family += type.allAncestors();
    for (const QString &pattern : patterns)
        for (const QString &name : family)
            if (names(pattern, name))
                return true;
    return false;
}

} // namespace

ContentKind contentKindForFile(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    if (type.inherits(QStringLiteral("application/gzip")) && SvgContent::isCompressedDrawing(path))
        return ContentKind::Svg;
    for (const KindTypes &kind : kindsInOrder())
        if (claims(kind.types, type))
            return kind.kind;
    // A picture format without a registered signature; the picture reader also claims any XML as a
    // drawing, which the types above have already sorted out.
    const QByteArray format = QImageReader::imageFormat(path);
    if (!format.isEmpty() && !format.startsWith("svg"))
        return ContentKind::Picture;
    return ContentKind::Other;
}

} // namespace tessaly
