#include "platform/widgets/SvgViewer.h"

#include <QPainter>
#include <QSvgRenderer>

namespace tessaly {

std::unique_ptr<PreviewViewer> SvgViewer::open(const QString &path)
{
    auto renderer = std::make_unique<QSvgRenderer>(path);
    if (!renderer->isValid() || renderer->viewBoxF().isEmpty())
        return nullptr;
    return std::unique_ptr<PreviewViewer>(new SvgViewer(std::move(renderer)));
}

SvgViewer::SvgViewer(std::unique_ptr<QSvgRenderer> renderer)
    : PreviewViewer(PreviewKind::Svg), renderer_(std::move(renderer))
{
    connect(renderer_.get(), &QSvgRenderer::repaintNeeded, this, [this] { update(); });
}

SvgViewer::~SvgViewer() = default;

void SvgViewer::stop()
{
    renderer_->setFramesPerSecond(0);
}

QSize SvgViewer::sizeHint() const
{
    return renderer_->defaultSize();
}

void SvgViewer::paintEvent(QPaintEvent *)
{
    QSizeF shown = renderer_->viewBoxF().size();
    shown.scale(size(), Qt::KeepAspectRatio);
    QPainter painter(this);
    renderer_->render(&painter,
                      QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown));
}

} // namespace tessaly
