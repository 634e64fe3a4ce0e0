/*
 * A widget that paints one QImage centred, counting the image's pixels as device pixels and
 * shrinking it only when it overflows the view. It emits frameChanged on every resize and move.
 */
#include "platform/widgets/ImageView.h"

#include <QPainter>

namespace tessaly {

ImageView::ImageView(QWidget *parent) : QWidget(parent)
{
    // Ignored policies let the layout give the view any size, so the picture never forces the view
    // larger.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void ImageView::setImage(const QImage &image)
{
    image_ = image;
    update();
}

QRectF ImageView::imageRect() const
{
    if (image_.isNull())
        return {};
    const qreal ratio = devicePixelRatioF();
    // Example: a 2000x1000 image at ratio 2 is 1000x500 logical; in an 800x600 view it scales to
    // 800x400, placed at (0,100).
    QSizeF size = QSizeF(image_.size()) / ratio;
    if (size.width() > width() || size.height() > height())
        size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), image_);
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit frameChanged();
}

void ImageView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    emit frameChanged();
}

} // namespace tessaly
