/*
 * A vector drawing that the render service turns into an image on a worker, sized to the largest
 * screen. The image goes into an ImageView that fills the viewer. A null image means the drawing
 * could not be rendered, and the viewer emits failed() instead.
 */
#include "platform/widgets/SvgViewer.h"

#include "platform/widgets/ImageView.h"

#include "platform/RenderService.h"

#include <QVBoxLayout>

namespace tessaly {

std::unique_ptr<PreviewViewer> SvgViewer::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new SvgViewer(path));
}

SvgViewer::SvgViewer(const QString &path) : PreviewViewer(PreviewKind::Svg), picture_(new ImageView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picture_);
    load<QImage>(
        [path, screen = largestScreenPixels()](const CancelCheck &cancelled) {
            return RenderService::render({RenderRequest::Task::Svg, path, screen, 0}, cancelled).image;
        },
        [this](QImage picture) {
            if (picture.isNull()) {
                emit failed();
                return;
            }
            picture_->setImage(picture);
            // The size hint comes from the image, so the layout must be told that it changed.
            updateGeometry();
        });
}

SvgViewer::~SvgViewer() = default;

QSize SvgViewer::sizeHint() const
{
    return picture_->image().size();
}

} // namespace tessaly
