#include "platform/widgets/PictureViewer.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QScreen>

namespace tessaly {

namespace {

// Several frames, or an unknown number of them in a format that can animate.
bool isAnimation(QImageReader &reader)
{
    return reader.supportsAnimation() && reader.imageCount() != 1;
}

// The movie reads from memory: it goes back to the first frame at each loop, and the file may be gone
// by then.
std::unique_ptr<QMovie> openMovie(const QString &path, const QByteArray &format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto *buffer = new QBuffer;
    buffer->setData(file.readAll());
    buffer->open(QIODevice::ReadOnly);
    auto movie = std::make_unique<QMovie>(buffer, format);
    buffer->setParent(movie.get());
    if (!movie->isValid() || !movie->jumpToFrame(0) || movie->currentImage().isNull())
        return nullptr;
    return movie;
}

QSize largestScreenPixels()
{
    QSize largest(1, 1);
    for (const QScreen *screen : QGuiApplication::screens())
        largest = largest.expandedTo(screen->size() * screen->devicePixelRatio());
    return largest;
}

} // namespace

std::unique_ptr<PreviewViewer> PictureViewer::open(const QString &path)
{
    QImageReader reader(path);
    // The content decides: a cache's file names and types are whatever a web page chose.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return nullptr;
    if (isAnimation(reader)) {
        if (auto movie = openMovie(path, reader.format()))
            return std::unique_ptr<PreviewViewer>(new PictureViewer({}, std::move(movie)));
    }
    // Never more pixels than the largest screen shows: a picture is only ever scaled down to fit.
    const QSize screen = largestScreenPixels();
    if (reader.size().width() > screen.width() || reader.size().height() > screen.height())
        reader.setScaledSize(reader.size().scaled(screen, Qt::KeepAspectRatio));
    QImage still = reader.read();
    if (still.isNull())
        return nullptr;
    return std::unique_ptr<PreviewViewer>(new PictureViewer(std::move(still), nullptr));
}

PictureViewer::PictureViewer(QImage still, std::unique_ptr<QMovie> movie)
    : PreviewViewer(PreviewKind::Picture), still_(std::move(still)), movie_(std::move(movie))
{
    if (movie_) {
        connect(movie_.get(), &QMovie::frameChanged, this, [this] { update(); });
        movie_->start();
    }
}

PictureViewer::~PictureViewer() = default;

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
