#include "platform/PictureContent.h"

#include "platform/RenderSupport.h"

#include <QImageReader>

namespace tessaly {

namespace {

// Past these, a picture is built to exhaust memory rather than to be looked at.
constexpr int kMaxDeclaredSide = 32768;
constexpr qint64 kMaxDeclaredPixels = qint64(1) << 28;
// A decoder reads no further into a file than this; the rest of a longer one is never touched.
constexpr qint64 kMaxPictureBytes = qint64(256) << 20;
// Past either, an animation is shown as its first frame: every frame costs a canvas.
constexpr int kMaxFrames = 1000;
constexpr qint64 kMaxAnimationCanvas = qint64(2048) * 2048;

bool plausible(QSize declared)
{
    return declared.isValid() && !declared.isEmpty() && declared.width() <= kMaxDeclaredSide &&
           declared.height() <= kMaxDeclaredSide &&
           qint64(declared.width()) * declared.height() <= kMaxDeclaredPixels;
}

// The reader gives a GIF's first frame's size; its frames are drawn on the canvas the header declares.
QSize declaredSize(QImageReader &reader, QIODevice &device)
{
    QSize size = reader.size();
    const QByteArray header = device.peek(10);
    if (reader.format() == "gif" && header.size() == 10)
        size = size.expandedTo(
            QSize(quint8(header[6]) | quint8(header[7]) << 8, quint8(header[8]) | quint8(header[9]) << 8));
    return size;
}

} // namespace

QStringList PictureContent::contentTypes()
{
    QStringList types;
    for (const QByteArray &type : QImageReader::supportedMimeTypes())
        if (!type.startsWith("image/svg"))
            types << QString::fromLatin1(type);
    return types;
}

RenderResult PictureContent::render(const QString &path, QSize box, int frame)
{
    FilePrefixDevice device(path, kMaxPictureBytes);
    if (frame < 0 || !device.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    if (reader.format().isEmpty() || reader.format().startsWith("svg"))
        return {};
    const QSize declared = declaredSize(reader, device);
    if (!plausible(declared))
        return {};
    int frames = 1;
    if (reader.supportsAnimation() && qint64(declared.width()) * declared.height() <= kMaxAnimationCanvas) {
        const int count = reader.imageCount();
        if (count > 1 && count <= kMaxFrames)
            frames = count;
    }
    if (frame >= frames)
        return {};
    const QSize size = RenderSupport::fitted(declared, box, false);
    if (size.isEmpty())
        return {};
    reader.setScaledSize(size);
    QImage image;
    for (int i = 0; i <= frame; ++i) {
        image = reader.read();
        if (image.isNull() || image.width() == 0)
            return {};
    }
    // A rotation stored in the file can swap the sides.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    RenderResult result;
    result.ok = true;
    result.image = std::move(image);
    result.pageCount = frames;
    result.pageSize = declared;
    return result;
}

QImage PictureContent::thumbnail(const QString &path, int maxSize)
{
    return render(path, QSize(maxSize, maxSize), 0).image;
}

} // namespace tessaly
