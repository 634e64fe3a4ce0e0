/*
 * Answers questions about PDF files through QPdfDocument, loading the file afresh on every call.
 * info gives the page count and the pages' sizes in points, page draws one page at a requested
 * pixel size, and thumbnail draws the first page fitted into a square. Every drawn page goes
 * through onWhite, and a failed load, a document without pages or a failed render gives an empty
 * result.
 */
#include "platform/PdfContent.h"

#include "platform/RenderSupport.h"

#include <QPainter>
#include <QPdfDocument>

#include <cmath>

namespace tessaly {

namespace {

// The sizes of this many pages at most are handed back; a viewer lays out the rest like the last.
constexpr int kMaxPageSizes = 10000;

bool plausible(QSizeF size)
{
    // Refuses NaN, infinite and non-positive sides, such as a page that reports 0 × 0.
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 &&
           size.height() > 0;
}

QImage onWhite(QPdfDocument &document, int page, QSize size)
{
    QImage image = RenderSupport::blank(size, Qt::white);
    if (image.isNull())
        return {};
    const QImage drawn = document.render(page, size);
    if (drawn.isNull())
        return {};
    // Drawing the rendered page over a white image leaves white wherever the render left pixels
    // transparent.
    QPainter painter(&image);
    painter.drawImage(0, 0, drawn);
    return image;
}

} // namespace

QStringList PdfContent::contentTypes()
{
    return {QStringLiteral("application/pdf")};
}

RenderResult PdfContent::info(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    RenderResult result;
    result.pageCount = document.pageCount();
    // A document of 25,000 pages gives 10,000 sizes; since pageCount is at least 1 here, the first
    // entry always exists for pageSize.
    for (int page = 0; page < std::min(result.pageCount, kMaxPageSizes); ++page) {
        const QSizeF size = document.pagePointSize(page);
        result.pageSizes << (plausible(size) ? size : QSizeF(0, 0));
    }
    result.pageSize = result.pageSizes.first();
    result.ok = true;
    return result;
}

RenderResult PdfContent::page(const QString &path, int page, QSize size)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || page < 0 || page >= document.pageCount())
        return {};
    RenderResult result;
    result.image = onWhite(document, page, size);
    result.pageCount = document.pageCount();
    // An unreadable size leaves pageSize as it was made; ok depends on the image alone.
    if (const QSizeF points = document.pagePointSize(page); plausible(points))
        result.pageSize = points;
    result.ok = !result.image.isNull();
    return result;
}

QImage PdfContent::thumbnail(const QString &path, int maxSize)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    const QSizeF points = document.pagePointSize(0);
    if (!plausible(points))
        return {};
    return onWhite(document, 0, RenderSupport::fitted(points, QSize(maxSize, maxSize), true));
}

} // namespace tessaly
