/*
 * Helpers shared by the content renderers: fitted scales a natural size into a box, blank makes a
 * bounded ARGB canvas, and wholeFile, filePrefix and FilePrefixDevice read a file without ever
 * taking more than a given byte count.
 */
#include "platform/RenderSupport.h"

#include <cmath>

namespace tessaly {

QSize RenderSupport::fitted(const QSizeF &size, QSize box, bool enlarge)
{
    // NaN or infinite sides are turned away here, so the ratios and the rounding below only ever
    // see finite numbers.
    if (!size.isValid() || size.isEmpty() || box.isEmpty() || !std::isfinite(size.width()) ||
        !std::isfinite(size.height()))
        return {};
    // The smaller ratio makes both sides fit: a 400×200 size in a 100×100 box scales by 0.25 to
    // 100×50.
    double scale = std::min(box.width() / size.width(), box.height() / size.height());
    if (!enlarge)
        scale = std::min(scale, 1.0);
    // The min against the box absorbs rounding past it, and the clamp to 1 keeps a very thin shape
    // from rounding to nothing.
    const int width =
        std::clamp(int(std::lround(std::min(size.width() * scale, double(box.width())))), 1, box.width());
    const int height =
        std::clamp(int(std::lround(std::min(size.height() * scale, double(box.height())))), 1, box.height());
    return {width, height};
}

QImage RenderSupport::blank(QSize size, QColor color)
{
    // The pixel count is multiplied in 64 bits so that two large sides cannot overflow int before
    // the comparison.
    if (size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide ||
        qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

std::optional<QByteArray> RenderSupport::wholeFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    const QByteArray bytes = file.read(limit);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> RenderSupport::filePrefix(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(limit);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool FilePrefixDevice::open(OpenMode mode)
{
    // Only read-only opening is accepted, Unbuffered aside; the device itself is opened unbuffered
    // so that each read goes straight to readData.
    if ((mode & ~QIODevice::Unbuffered) != QIODevice::ReadOnly || !file_.open(QIODevice::ReadOnly))
        return false;
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 FilePrefixDevice::readData(char *data, qint64 maxSize)
{
    // pos() counts the bytes already handed out; once it reaches limit_ the device reports the end
    // of data.
    const qint64 left = limit_ - pos();
    if (left <= 0)
        return 0;
    if (!file_.seek(pos()))
        return -1;
    return file_.read(data, std::min(maxSize, left));
}

} // namespace tessaly
