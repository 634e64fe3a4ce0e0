#include "platform/widgets/PdfViewer.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace tessaly {

std::unique_ptr<PreviewViewer> PdfViewer::open(const QString &path)
{
    auto document = std::make_unique<QPdfDocument>();
    if (document->load(path) != QPdfDocument::Error::None || document->pageCount() < 1)
        return nullptr;
    return std::unique_ptr<PreviewViewer>(new PdfViewer(std::move(document)));
}

PdfViewer::PdfViewer(std::unique_ptr<QPdfDocument> document)
    : PreviewViewer(PreviewKind::Pdf), document_(std::move(document))
{
    auto *view = new QPdfView(this);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view->setDocument(document_.get());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    keepKeysForThePanel();
}

// The view goes with the viewer's children, before the document it shows.
PdfViewer::~PdfViewer()
{
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

int PdfViewer::pageCount() const
{
    return document_->pageCount();
}

} // namespace tessaly
