/*
 * Decodes a picture file on a worker through RenderService and shows it scaled down to fit, at
 * most one picture pixel per device pixel. read returns the first frame and, for a multi-frame
 * picture within the canvas and byte limits, the file's bytes. show then tries to play those bytes
 * as a QMovie over an in-memory buffer and keeps the still if that fails. Painting draws the
 * movie's current frame when there is a movie, else the still.
 */
#include "platform/widgets/PictureViewer.h"

#include "platform/RenderService.h"

#include <QBuffer>
#include <QFile>
#include <QMovie>
#include <QPainter>

namespace tessaly {

DecodedPicture DecodedPicture::read(const QString &path, QSize maxPixels, const CancelCheck &cancelled)
{
    // The still is decoded no larger than maxPixels, so a huge picture is not held at full size.
    RenderResult first = RenderService::render({RenderRequest::Task::Picture, path, maxPixels, 0}, cancelled);
    if (!first.ok)
        return {};
    DecodedPicture picture{std::move(first.image), {}};
    const QSizeF canvas = first.pageSize;
    // pageCount above one means several frames, and pageSize is the canvas. Example: a 1200x900
    // canvas is 1,080,000 pixels, over the limit, so only the still shows. Nothing is read once
    // the load is cancelled.
    if (first.pageCount > 1 &&
        canvas.width() * canvas.height() <= double(PictureViewer::maxAnimationPixels) && !cancelled()) {
        // The movie reads from memory: it goes back to the first frame at each loop, and the file
        // may be gone by then.
        QFile file(path);
        // A file over the byte limit leaves animation empty, so the still shows.
        if (file.open(QIODevice::ReadOnly) && file.size() <= PictureViewer::maxAnimationBytes)
            picture.animation = file.read(PictureViewer::maxAnimationBytes);
    }
    return picture;
}

std::unique_ptr<PreviewViewer> PictureViewer::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new PictureViewer(path));
}

PictureViewer::PictureViewer(const QString &path) : PreviewViewer(PreviewKind::Picture)
{
    load<DecodedPicture>(
        [path, screen = largestScreenPixels()](const CancelCheck &cancelled) {
            return DecodedPicture::read(path, screen, cancelled);
        },
        [this](DecodedPicture picture) { show(std::move(picture)); });
}

PictureViewer::~PictureViewer() = default;

void PictureViewer::show(DecodedPicture picture)
{
    still_ = std::move(picture.still);
    if (still_.isNull()) {
        emit failed();
        return;
    }
    if (!picture.animation.isEmpty()) {
        auto *buffer = new QBuffer;
        buffer->setData(picture.animation);
        buffer->open(QIODevice::ReadOnly);
        auto movie = std::make_unique<QMovie>(buffer);
        // Parenting the buffer to the movie deletes it along with the movie, whether the movie is
        // kept in movie_ or dropped at the end of this scope.
        buffer->setParent(movie.get());
        // The first frame stays when the movie cannot play.
        if (movie->isValid() && movie->jumpToFrame(0) && !movie->currentImage().isNull()) {
            movie_ = std::move(movie);
            // Each new frame triggers a repaint.
            connect(movie_.get(), &QMovie::frameChanged, this, [this] { update(); });
            movie_->start();
        }
    }
    // The size hint follows the picture, so the layout is told it changed.
    updateGeometry();
    update();
}

void PictureViewer::stop()
{
    // Pausing keeps the current frame on screen.
    if (movie_)
        movie_->setPaused(true);
}

QImage PictureViewer::currentFrame() const
{
    return movie_ ? movie_->currentImage() : still_;
}

QSize PictureViewer::sizeHint() const
{
    return currentFrame().size();
}

void PictureViewer::paintEvent(QPaintEvent *)
{
    const QImage frame = currentFrame();
    if (frame.isNull())
        return;
    // One picture pixel per device pixel at most.
    const QSizeF natural = QSizeF(frame.size()) / devicePixelRatioF();
    QSizeF shown = natural;
    // Example: a 3000x2000 frame at ratio 2 is 1500x1000 logical; in a 600x600 widget it shows at
    // 600x400, placed at (0,100).
    if (shown.width() > width() || shown.height() > height())
        shown.scale(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
}

} // namespace tessaly
