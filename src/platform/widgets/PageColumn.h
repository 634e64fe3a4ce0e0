#pragma once

#include "platform/widgets/ViewerLoad.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>
#include <QTimer>

#include <functional>

namespace tessaly {

// Pages one below the other, each as wide as the view, drawn from pictures that a worker renders at
// that width, one page at a time: the pages in sight first, again when the width changes. The
// vertical scroll bar is always there and there is none across, so the width of the pages never
// depends on whether a bar shows (fitting the width to bars shown as needed can change the bars
// and so the width again, without end). A rendered picture's proportions replace the page's size.
// Threads: main thread; the renderer runs on a worker.
class PageColumn : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The picture of a page (of the size given) at a width in device pixels; null when it cannot be
    // made.
    using Renderer = std::function<QImage(QSizeF size, int page, int width, const CancelCheck &cancelled)>;

    explicit PageColumn(Renderer renderer, QWidget *parent = nullptr);

    // The pages' sizes, in any unit: only their proportions count.
    void setPages(QList<QSizeF> sizes);
    int pageCount() const { return int(sizes_.size()); }
    // Whether the page's picture at the present width is shown.
    bool isRendered(int page) const;
    // Drops the rendering under way; the next scroll or resize asks again.
    void stopRendering() { load_.cancel(); }
    // Where the page stands in the column, in the viewport's coordinates.
    QRect pageRect(int page) const;

signals:
    // A page could not be rendered; it stays blank.
    void pageFailed(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int pageWidth() const;
    int pageHeight(int page) const;
    int pixelWidth() const;
    void layOut();
    QList<int> pagesInSight() const;
    // Asks for the first page in sight without a picture at the present width.
    void renderNext();

    Renderer renderer_;
    QList<QSizeF> sizes_;
    QList<QImage> pictures_;
    // The width each page was last rendered for (the picture may be narrower, for a page too long to
    // draw at that width, or missing, for a page that could not be drawn); 0 for none.
    QList<int> renderedWidths_;
    // Each page's top in the column, and the column's height last.
    QList<qint64> tops_;
    ViewerLoad load_;
    // A window being resized goes through many widths: the pages are drawn anew once it rests.
    QTimer resized_;
    int rendering_ = -1;
    int renderingWidth_ = 0;
};

} // namespace tessaly
