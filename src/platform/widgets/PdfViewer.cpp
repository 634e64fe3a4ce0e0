/*
 * Shows a PDF as a PageColumn whose renderer asks RenderService for one page picture at a time.
 * The constructor first loads the page sizes on a worker. An empty result, or a failure of page 0,
 * emits failed; otherwise the sizes go to the column, which then drives rendering. stop cancels
 * only the column's current render.
 */
#include "platform/widgets/PdfViewer.h"

#include "platform/widgets/PageColumn.h"

#include "platform/RenderService.h"

#include <QVBoxLayout>

namespace tessaly {

namespace {

// The largest picture of one page: a page a thousand times taller than wide is drawn smaller than
// the width asks for.
constexpr int maxPageSide = 16384;
// At most 64 Mi pixels in one page picture.
constexpr qint64 maxPagePixels = qint64(64) << 20;

QList<QSizeF> pageSizes(const QString &path, const CancelCheck &cancelled)
{
    RenderResult info =
        RenderService::render({RenderRequest::Task::PdfInfo, path, QSize(0, 0), 0}, cancelled);
    // A failed query, or a document without pages, gives an empty list, and the viewer treats that
    // as failure.
    if (!info.ok || info.pageCount < 1)
        return {};
    // Pages past those whose sizes came are taken to be of the first page's size.
    QList<QSizeF> sizes = info.pageSizes.mid(0, PdfViewer::maxPages);
    // Example: pageCount 3 with one listed size gives that size followed by info.pageSize twice.
    // The list is never longer than maxPages.
    while (sizes.size() < std::min(info.pageCount, PdfViewer::maxPages))
        sizes << info.pageSize;
    return sizes;
}

QImage renderPage(const QString &path, QSizeF points, int page, int width, const CancelCheck &cancelled)
{
    // A size without area is given fixed proportions so that a height can be computed.
    if (points.width() <= 0 || points.height() <= 0)
        points = QSizeF(612, 792);
    QSizeF pixels(width, width * points.height() / points.width());
    // Example: a width of 1000 on a page 20 times taller than wide asks for 1000x20000. That is
    // past the side cap, so it scales to about 819x16384.
    if (pixels.height() > maxPageSide || pixels.width() * pixels.height() > double(maxPagePixels))
        pixels.scale(QSizeF(maxPageSide, maxPageSide), Qt::KeepAspectRatio);
    // Rounding can never produce an empty size.
    const QSize size = pixels.toSize().expandedTo(QSize(1, 1));
    return RenderService::render({RenderRequest::Task::PdfPage, path, size, page}, cancelled).image;
}

} // namespace

std::unique_ptr<PreviewViewer> PdfViewer::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new PdfViewer(path));
}

PdfViewer::PdfViewer(const QString &path)
    : PreviewViewer(PreviewKind::Pdf),
      pages_(new PageColumn(
          [path](QSizeF points, int page, int width, const CancelCheck &cancelled) {
              return renderPage(path, points, page, width, cancelled);
          },
          this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    keepKeysForThePanel();
    // The first page that cannot be drawn shows the document unreadable.
    connect(pages_, &PageColumn::pageFailed, this, [this](int page) {
        // Pages after the first that fail just stay blank.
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
