/*
 * Keeps the side preview pane in step with the selection. update finds the first selected item and
 * the pane's width in device pixels, and returns early when both match the last request. Otherwise
 * it clears the image and queues one preview operation on a lazily made single-slot queue,
 * cancelling any earlier one. The answer comes back through setPicture or setImage, which stop the
 * spinner that update started.
 */
#include "app/SidePreviewController.h"

#include "platform/widgets/IconProvider.h"
#include "platform/widgets/ImageView.h"
#include "platform/widgets/ProgressIndicator.h"
#include "ui/ResultListController.h"

#include <QPainter>
#include <QWindow>

#include <cmath>
#include <limits>

namespace tessaly {

SidePreviewController::SidePreviewController(ImageView *imageView, ProgressIndicator *loadingView,
                                             ResultListController *results)
    : imageView_(imageView), loadingView_(loadingView), results_(results)
{
}

qint32 SidePreviewController::pixelSize(double widthInPoints, double scale)
{
    const double pixels = std::trunc(widthInPoints * scale);
    // The negated test also catches NaN, so NaN, 0 and negative values give 0. For example, 300.6
    // points at scale 2 give 601.2, truncated to 601, and anything at or above the largest qint32
    // is clamped to it.
    if (!(pixels > 0))
        return 0;
    return pixels >= double(std::numeric_limits<qint32>::max()) ? std::numeric_limits<qint32>::max()
                                                                : qint32(pixels);
}

void SidePreviewController::update(const OperationTarget<QuickLookOperationDelegate> &target)
{
    const std::vector<CacheItemPtr> selected = results_->selectedObjects();
    const CacheItemPtr item = selected.empty() ? nullptr : selected.front();

    double width = 0, scale = 0;
    // Without an image view or a window handle, the width or the scale stays 0 and the size comes
    // out as 0.
    if (imageView_) {
        width = imageView_->width();
        if (const QWindow *window = imageView_->window()->windowHandle())
            scale = window->devicePixelRatio();
    }
    const qint32 size = pixelSize(width, scale);

    // An empty selection never matches here, so each update with nothing selected clears the image
    // again.
    if (lastSelected_ && lastSelected_ == item && lastSize_ == size)
        return;

    if (imageView_)
        imageView_->setImage({});
    // These are recorded before the empty test, so selecting nothing also resets what the next
    // request is compared against.
    lastSelected_ = item;
    lastSize_ = size;
    if (!item)
        return;

    if (queue_) {
        queue_->cancelAllOperations();
    } else {
        queue_ = std::make_shared<OperationQueue>();
        // Only one operation runs at a time, so previews for a quickly changing selection never
        // run in parallel.
        queue_->setMaxConcurrentOperationCount(1);
    }
    loadingView_->startAnimation();
    queue_->addOperation(std::make_shared<QuickLookOperation>(QuickLookRequest{item, size, target}));
}

void SidePreviewController::setImage(const QImage &image)
{
    loadingView_->stopAnimation();
    if (imageView_)
        imageView_->setImage(image);
}

void SidePreviewController::setPicture(const QuickLookPicture &picture)
{
    // An icon picture is drawn here from the item's file type, and any other picture's image is
    // shown as it came.
    setImage(picture.isIcon() && picture.iconItem ? iconImage(*picture.iconItem, picture.iconSize)
                                                  : picture.image);
}

QImage SidePreviewController::iconImage(const CacheItemInterface &item, qint32 size)
{
    if (size <= 0)
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Drawn from the icon's largest picture up to that size, scaled to fill the square.
    const QIcon icon = IconProvider::iconForFileType(item.iconExtension());
    const QPixmap pixmap = icon.pixmap(QSize(size, size), 1.0);
    if (!pixmap.isNull()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The pixmap is centred in the square: at size 256, a 128×64 pixmap becomes 256×128 and is
        // drawn at y = 64.
        const QSize fitted = pixmap.size().scaled(size, size, Qt::KeepAspectRatio);
        painter.drawPixmap(QRect(QPoint((size - fitted.width()) / 2, (size - fitted.height()) / 2), fitted),
                           pixmap);
    }
    return image;
}

} // namespace tessaly
