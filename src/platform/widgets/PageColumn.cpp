/*
 * Lays out pages one below another in a scroll area and gets their pictures from the renderer
 * through a ViewerLoad worker, one page at a time. setPages resets the per-page lists. layOut
 * computes each page's top from the page width and the page's proportions. renderNext asks for the
 * first page in sight that has no picture at the current device-pixel width. Each finished picture
 * updates that page's size, frees far pages, lays the column out again and starts the next
 * request. A scroll calls renderNext at once, but a resize calls it only after the timer sees the
 * size rest.
 */
#include "platform/widgets/PageColumn.h"

#include <QPainter>
#include <QScrollBar>

namespace tessaly {

namespace {

// The margin is the space around the column and beside each page; gap is the space between pages.
constexpr int margin = 8;
constexpr int gap = 8;
// Pages this far out of sight lose their pictures, so that memory follows the view, not the document.
constexpr int keptAround = 3;
// Milliseconds without a further resize before pages are drawn again.
constexpr int resizeRestMs = 80;

} // namespace

PageColumn::PageColumn(Renderer renderer, QWidget *parent)
    : QAbstractScrollArea(parent), renderer_(std::move(renderer))
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(40);
    resized_.setSingleShot(true);
    resized_.setInterval(resizeRestMs);
    connect(&resized_, &QTimer::timeout, this, &PageColumn::renderNext);
}

void PageColumn::setPages(QList<QSizeF> sizes)
{
    sizes_ = std::move(sizes);
    // All three lists stay index-aligned with sizes_. Pictures start null and widths start at 0,
    // so no page counts as rendered.
    pictures_ = QList<QImage>(sizes_.size());
    renderedWidths_ = QList<int>(sizes_.size(), 0);
    layOut();
    renderNext();
}

bool PageColumn::isRendered(int page) const
{
    // A page rendered for an earlier width counts as not rendered, which makes a resize draw it
    // again.
    return page >= 0 && page < renderedWidths_.size() && renderedWidths_[page] == pixelWidth();
}

int PageColumn::pageWidth() const
{
    return std::max(1, viewport()->width() - 2 * margin);
}

int PageColumn::pixelWidth() const
{
    // Example: a 616-pixel viewport gives pages 600 logical pixels wide, which is 900 device
    // pixels at ratio 1.5.
    return int(pageWidth() * devicePixelRatioF());
}

int PageColumn::pageHeight(int page) const
{
    // Once a picture exists, its pixel size gives the proportions; before that, the size from
    // setPages does. A size without area makes the page square. Example: a 400x600 size at a page
    // width of 600 gives a height of 900.
    const QSizeF size = pictures_[page].isNull() ? sizes_[page] : QSizeF(pictures_[page].size());
    if (size.width() <= 0 || size.height() <= 0)
        return pageWidth();
    // A page a thousand times taller than wide is still given a height the scroll bar can hold.
    return int(std::min(pageWidth() * size.height() / size.width(), 1'000'000.0));
}

QRect PageColumn::pageRect(int page) const
{
    // tops_ are 64-bit, and the clamp keeps the rect's top inside int even in a very long column.
    const qint64 top = tops_[page] - verticalScrollBar()->value();
    return QRect(margin, int(std::clamp<qint64>(top, -INT_MAX / 2, INT_MAX / 2)), pageWidth(),
                 pageHeight(page));
}

void PageColumn::layOut()
{
    // One extra slot holds the column's bottom edge.
    tops_.resize(sizes_.size() + 1);
    qint64 top = margin;
    for (int i = 0; i < sizes_.size(); ++i) {
        tops_[i] = top;
        top += pageHeight(i) + gap;
    }
    // The last gap is taken back and the bottom margin added. Example: two 100-high pages give
    // tops 8 and 116 and a column height of 224.
    tops_[sizes_.size()] = top - gap + margin;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The scroll range is the column height minus the viewport height, never negative and capped
    // at INT_MAX/2.
    bar->setRange(0, int(std::clamp<qint64>(tops_.last() - viewport()->height(), 0, INT_MAX / 2)));
    viewport()->update();
}

QList<int> PageColumn::pagesInSight() const
{
    QList<int> pages;
    const QRect sight = viewport()->rect();
    for (int page = 0; page < sizes_.size(); ++page) {
        const QRect rect = pageRect(page);
        // Pages run in order down the column, so the first page below the viewport ends the
        // search.
        if (rect.top() > sight.bottom())
            break;
        if (rect.intersects(sight))
            pages << page;
    }
    return pages;
}

void PageColumn::renderNext()
{
    const int width = pixelWidth();
    // A request already running for the current width is left to finish; its completion calls
    // renderNext again.
    if (load_.isRunning() && rendering_ >= 0 && renderingWidth_ == width)
        return;
    for (const int page : pagesInSight()) {
        if (isRendered(page))
            continue;
        rendering_ = page;
        renderingWidth_ = width;
        load_.start<QImage>(
            this,
            [renderer = renderer_, size = sizes_[page], page, width](const CancelCheck &cancelled) {
                return renderer(size, page, width, cancelled);
            },
            [this, page, width](QImage picture) {
                rendering_ = -1;
                // The width is recorded even when the picture fails, so that page is not asked for
                // again at this width and stays blank.
                renderedWidths_[page] = width;
                if (picture.isNull()) {
                    emit pageFailed(page);
                    renderNext();
                    return;
                }
                // The picture's own size becomes the page's proportions; these differ when the
                // renderer drew it narrower than asked.
                sizes_[page] = picture.size();
                pictures_[page] = std::move(picture);
                // Far pages give their pictures back.
                const QRect sight = viewport()->rect();
                for (int i = 0; i < pictures_.size(); ++i) {
                    const QRect rect = pageRect(i);
                    // Example: with a 600-high viewport, pictures are kept from 1800 above its top
                    // to 1800 below its bottom.
                    if (rect.bottom() < sight.top() - keptAround * sight.height() ||
                        rect.top() > sight.bottom() + keptAround * sight.height()) {
                        pictures_[i] = QImage();
                        renderedWidths_[i] = 0;
                    }
                }
                // New proportions can move every later page, so tops and the scroll range are
                // computed again before the next request.
                layOut();
                renderNext();
            });
        return;
    }
    // No page in sight lacks a picture, so no request is running.
    rendering_ = -1;
}

void PageColumn::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const int page : pagesInSight()) {
        const QRect rect = pageRect(page);
        // White stands in for a page whose picture is missing or still on its way.
        painter.fillRect(rect, Qt::white);
        if (!pictures_[page].isNull())
            painter.drawImage(rect, pictures_[page]);
    }
}

void PageColumn::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layOut();
    // The layout follows the resize at once, with old pictures stretched to the new width. Drawing
    // anew waits for the timer, which each resize restarts.
    resized_.start();
}

void PageColumn::scrollContentsBy(int, int)
{
    // Pages are drawn at places computed from the scroll bar's value, so scrolling repaints.
    // renderNext picks up pages that came into sight.
    viewport()->update();
    renderNext();
}

} // namespace tessaly
