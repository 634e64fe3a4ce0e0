#include "platform/widgets/PdfViewer.h"

#include "platform/widgets/PageColumn.h"

#include <QPdfDocument>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// The largest picture of one page, in pixels: a page a thousand times taller than wide is drawn
// smaller than the width asks for.
constexpr qint64 maxPagePixels = 64'000'000;
constexpr int maxPageSide = 16384;

QList<QSizeF> pageSizes(const QString &path, const CancelCheck &cancelled)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    QList<QSizeF> sizes;
    const int count = std::min(document.pageCount(), PdfViewer::maxPages);
    for (int page = 0; page < count && !cancelled(); ++page)
        sizes << document.pagePointSize(page);
    return sizes;
}

QImage renderPage(const QString &path, int page, int width, const CancelCheck &cancelled)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || page >= document.pageCount() || cancelled())
        return {};
    const QSizeF points = document.pagePointSize(page);
    if (points.width() <= 0 || points.height() <= 0)
        return {};
    QSizeF pixels(width, width * points.height() / points.width());
    if (pixels.height() > maxPageSide || pixels.width() * pixels.height() > double(maxPagePixels))
        pixels.scale(QSizeF(maxPageSide, maxPageSide), Qt::KeepAspectRatio);
    return document.render(page, pixels.toSize().expandedTo(QSize(1, 1)));
}

} // namespace

std::unique_ptr<PreviewViewer> PdfViewer::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new PdfViewer(path));
}

PdfViewer::PdfViewer(const QString &path)
    : PreviewViewer(PreviewKind::Pdf),
      pages_(new PageColumn(
          [path](int page, int width, const CancelCheck &cancelled) {
              return renderPage(path, page, width, cancelled);
          },
          this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    keepKeysForThePanel();
    // The first page that cannot be drawn shows the document unreadable.
    connect(pages_, &PageColumn::pageFailed, this, [this](int page) {
        if (page == 0)
            emit failed();
    });
    load<QList<QSizeF>>([path](const CancelCheck &cancelled) { return pageSizes(path, cancelled); },
                        [this](QList<QSizeF> sizes) {
                            if (sizes.isEmpty()) {
                                emit failed();
                                return;
                            }
                            pages_->setPages(std::move(sizes));
                        });
}

PdfViewer::~PdfViewer() = default;

int PdfViewer::pageCount() const
{
    return pages_->pageCount();
}

void PdfViewer::stop()
{
    pages_->stopRendering();
}

} // namespace tessaly
