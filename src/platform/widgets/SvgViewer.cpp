#include "platform/widgets/SvgViewer.h"

#include "platform/widgets/ImageView.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace tessaly {

namespace {

QImage renderDrawing(const QString &path, QSize maxPixels)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid() || renderer.viewBoxF().isEmpty())
        return {};
    const QSize size = renderer.viewBoxF().size().scaled(QSizeF(maxPixels), Qt::KeepAspectRatio).toSize();
    if (size.isEmpty())
        return {};
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    return picture;
}

} // namespace

std::unique_ptr<PreviewViewer> SvgViewer::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new SvgViewer(path));
}

SvgViewer::SvgViewer(const QString &path) : PreviewViewer(PreviewKind::Svg), picture_(new ImageView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picture_);
    load<QImage>([path, screen = largestScreenPixels()](const CancelCheck &) { return renderDrawing(path, screen); },
                 [this](QImage picture) {
                     if (picture.isNull()) {
                         emit failed();
                         return;
                     }
                     picture_->setImage(picture);
                     updateGeometry();
                 });
}

SvgViewer::~SvgViewer() = default;

QSize SvgViewer::sizeHint() const
{
    return picture_->image().size();
}

} // namespace tessaly
