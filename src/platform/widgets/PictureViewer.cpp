#include "platform/widgets/PictureViewer.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QPainter>

namespace tessaly {

namespace {

qint64 pixels(QSize size)
{
    return qint64(size.width()) * size.height();
}

// Animations that play: a few frames on a small canvas, in a file small enough to hold. Counting the
// frames may read the whole file, so the file's size is checked first.
bool playable(QImageReader &reader, qint64 fileSize)
{
    if (!reader.supportsAnimation() || fileSize > PictureViewer::maxAnimationBytes ||
        pixels(reader.size()) > PictureViewer::maxAnimationPixels)
        return false;
    const int frames = reader.imageCount();
    return frames != 1 && frames <= PictureViewer::maxAnimationFrames;
}

} // namespace

DecodedPicture DecodedPicture::read(const QString &path, QSize maxPixels, const CancelCheck &cancelled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file);
    // The content decides: a cache's file names and types are whatever a web page chose.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || pixels(reader.size()) > PictureViewer::maxDeclaredPixels || cancelled())
        return {};
    DecodedPicture picture;
    picture.format = reader.format();
    if (playable(reader, file.size())) {
        // The movie reads from memory: it goes back to the first frame at each loop, and the file may
        // be gone by then.
        file.seek(0);
        picture.animation = file.readAll();
        return picture;
    }
    file.seek(0);
    QImageReader still(&file, picture.format);
    // Never more pixels than the largest screen shows: a picture is only ever scaled down to fit.
    const QSize size = still.size();
    if (size.width() > maxPixels.width() || size.height() > maxPixels.height())
        still.setScaledSize(size.scaled(maxPixels, Qt::KeepAspectRatio));
    picture.still = still.read();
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
    if (!picture.animation.isEmpty()) {
        auto *buffer = new QBuffer;
        buffer->setData(picture.animation);
        buffer->open(QIODevice::ReadOnly);
        auto movie = std::make_unique<QMovie>(buffer, picture.format);
        buffer->setParent(movie.get());
        if (movie->isValid() && movie->jumpToFrame(0) && !movie->currentImage().isNull()) {
            movie_ = std::move(movie);
            connect(movie_.get(), &QMovie::frameChanged, this, [this] { update(); });
            movie_->start();
        }
    } else {
        still_ = std::move(picture.still);
    }
    if (currentFrame().isNull()) {
        emit failed();
        return;
    }
    updateGeometry();
    update();
}

void PictureViewer::stop()
{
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
    if (shown.width() > width() || shown.height() > height())
        shown.scale(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
}

} // namespace tessaly
