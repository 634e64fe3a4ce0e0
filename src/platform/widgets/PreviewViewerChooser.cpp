#include "platform/widgets/PreviewViewerChooser.h"

#include "platform/MimeRegistry.h"
#include "platform/widgets/FileCard.h"
#include "platform/widgets/FontViewer.h"
#include "platform/widgets/HtmlViewer.h"
#include "platform/widgets/MediaViewer.h"
#include "platform/widgets/PdfViewer.h"
#include "platform/widgets/PictureViewer.h"
#include "platform/widgets/SvgViewer.h"
#include "platform/widgets/TextViewer.h"

#include <QImageReader>
#include <QMimeDatabase>

namespace tessaly {

namespace {

// Drawings have a viewer of their own; the picture reader also claims any XML as a drawing.
bool isPicture(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() && !reader.format().startsWith("svg");
}

} // namespace

PreviewKind PreviewViewerChooser::kindForFile(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (MimeRegistry::inheritsAny(type, {"image/svg+xml", "image/svg+xml-compressed"}))
        return PreviewKind::Svg;
    if (type.inherits(QStringLiteral("application/pdf")))
        return PreviewKind::Pdf;
    if (isPicture(path))
        return PreviewKind::Picture;
    if (type.inherits(QStringLiteral("text/html")))
        return PreviewKind::Html;
    if (MimeRegistry::inheritsAny(type, {"font/ttf", "font/otf", "font/collection", "font/woff", "font/woff2",
                                         "application/x-font-ttf", "application/x-font-otf",
                                         "application/vnd.ms-opentype"}))
        return PreviewKind::Font;
    if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/")) ||
        MimeRegistry::inheritsAny(type, {"application/ogg"}))
        return PreviewKind::Media;
    if (type.inherits(QStringLiteral("text/plain")))
        return PreviewKind::Text;
    return PreviewKind::Card;
}

std::unique_ptr<PreviewViewer> PreviewViewerChooser::viewerForFile(const QString &path)
{
    std::unique_ptr<PreviewViewer> viewer;
    switch (kindForFile(path)) {
    case PreviewKind::Picture:
        viewer = PictureViewer::open(path);
        break;
    case PreviewKind::Svg:
        viewer = SvgViewer::open(path);
        break;
    case PreviewKind::Pdf:
        viewer = PdfViewer::open(path);
        break;
    case PreviewKind::Text:
        viewer = TextViewer::open(path);
        break;
    case PreviewKind::Html:
        viewer = HtmlViewer::open(path);
        break;
    case PreviewKind::Font:
        viewer = FontViewer::open(path);
        break;
    case PreviewKind::Media:
        viewer = MediaViewer::open(path);
        break;
    case PreviewKind::Card:
        break;
    }
    return viewer ? std::move(viewer) : cardForFile(path);
}

std::unique_ptr<PreviewViewer> PreviewViewerChooser::cardForFile(const QString &path)
{
    return FileCard::open(path);
}

} // namespace tessaly
