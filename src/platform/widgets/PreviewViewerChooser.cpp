/*
 * Turns a file's content kind into a viewer kind, then builds the viewer of that kind. When the
 * kind is Card, or the viewer's open() returns none, the file's card is built instead, so
 * viewerForFile hands back a card in place of a missing viewer.
 */
#include "platform/widgets/PreviewViewerChooser.h"

#include "platform/ContentKind.h"
#include "platform/widgets/FileCard.h"
#include "platform/widgets/FontViewer.h"
#include "platform/widgets/HtmlViewer.h"
#include "platform/widgets/MediaViewer.h"
#include "platform/widgets/PdfViewer.h"
#include "platform/widgets/PictureViewer.h"
#include "platform/widgets/SvgViewer.h"
#include "platform/widgets/TextViewer.h"

namespace tessaly {

PreviewKind PreviewViewerChooser::kindForFile(const QString &path)
{
    // ContentKind::Other, and any value the switch does not list, falls through to Card.
    switch (contentKindForFile(path)) {
    case ContentKind::Picture:
        return PreviewKind::Picture;
    case ContentKind::Svg:
        return PreviewKind::Svg;
    case ContentKind::Pdf:
        return PreviewKind::Pdf;
    case ContentKind::Text:
        return PreviewKind::Text;
    case ContentKind::Html:
        return PreviewKind::Html;
    case ContentKind::Font:
        return PreviewKind::Font;
    case ContentKind::Media:
        return PreviewKind::Media;
    case ContentKind::Other:
        break;
    }
    return PreviewKind::Card;
}

std::unique_ptr<PreviewViewer> PreviewViewerChooser::viewerForFile(const QString &path)
{
    std::unique_ptr<PreviewViewer> viewer;
    // Each viewer's open() may return none when it cannot show the file.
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
    // A Card kind leaves viewer null here as well, so both the refused and the unmatched file
    // reach the card through this single line.
    return viewer ? std::move(viewer) : cardForFile(path);
}

std::unique_ptr<PreviewViewer> PreviewViewerChooser::cardForFile(const QString &path)
{
    return FileCard::open(path);
}

} // namespace tessaly
