#include "platform/ContentThumbnails.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QRawFont>
#include <QStringDecoder>
#include <QSvgRenderer>

#include <cmath>

namespace tessaly {

namespace {

// Past these, a file is not worth reading for a small picture, or is built to exhaust memory.
constexpr int kMaxImageSide = 32768;
constexpr qint64 kMaxImagePixels = qint64(1) << 28;
constexpr qint64 kMaxSvgBytes = 16 << 20;
constexpr qint64 kMaxFontBytes = 32 << 20;
constexpr qint64 kTextPrefixBytes = 16 << 10;

QImage blank(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The bytes of a file no longer than limit; empty when it is longer or cannot be read.
QByteArray wholeFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return {};
    return file.read(limit);
}

QString decodedText(const QByteArray &bytes)
{
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder(bytes);
    // What a page would not show: carriage returns, tabs as four blanks, other controls as blanks.
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    for (QChar &c : text)
        if (c != QLatin1Char('\n') &&
            (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

QSize ContentThumbnails::fitted(const QSizeF &size, int maxSize, bool enlarge)
{
    if (!size.isValid() || size.isEmpty() || maxSize <= 0 || !std::isfinite(size.width()) ||
        !std::isfinite(size.height()))
        return {};
    double scale = maxSize / std::max(size.width(), size.height());
    if (!enlarge)
        scale = std::min(scale, 1.0);
    const int width = std::clamp(int(std::lround(size.width() * scale)), 1, maxSize);
    const int height = std::clamp(int(std::lround(size.height() * scale)), 1, maxSize);
    return {width, height};
}

QImage ContentThumbnails::image(const QString &path, int maxSize)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > kMaxImageSide ||
        declared.height() > kMaxImageSide || qint64(declared.width()) * declared.height() > kMaxImagePixels)
        return {};
    const QSize size = fitted(declared, maxSize, false);
    if (size.isEmpty())
        return {};
    reader.setScaledSize(size);
    const QImage image = reader.read();
    if (image.isNull() || image.width() == 0)
        return {};
    // A rotation stored in the file can swap the sides, but both stay within the square.
    if (image.width() > maxSize || image.height() > maxSize)
        return image.scaled(maxSize, maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage ContentThumbnails::svg(const QString &path, int maxSize)
{
    const QByteArray bytes = wholeFile(path, kMaxSvgBytes);
    if (bytes.isEmpty())
        return {};
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid())
        return {};
    QSizeF natural = renderer.defaultSize();
    if (natural.isEmpty())
        natural = renderer.viewBoxF().size();
    if (natural.isEmpty())
        natural = QSizeF(1, 1);
    const QSize size = fitted(natural, maxSize, true);
    if (size.isEmpty())
        return {};
    QImage image = blank(size, Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return image;
}

QImage ContentThumbnails::pdf(const QString &path, int maxSize)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    const QSize size = fitted(document.pagePointSize(0), maxSize, true);
    if (size.isEmpty())
        return {};
    const QImage page = document.render(0, size);
    if (page.isNull())
        return {};
    QImage image = blank(size, Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, page);
    return image;
}

QImage ContentThumbnails::text(const QString &path, int maxSize)
{
    QFile file(path);
    if (maxSize <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QString text = decodedText(file.read(kTextPrefixBytes));

    // A page in the proportions of a sheet of paper, as tall as the square allows.
    const QSize size(std::max(1, maxSize * 17 / 22), maxSize);
    QImage image = blank(size, Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(200, 200, 200));
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));

    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(std::max(3, maxSize / 36));
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    const QFontMetrics metrics(font, &image);
    const int margin = std::max(2, maxSize / 24);
    const QRect area = image.rect().adjusted(margin, margin, -margin, -margin);
    painter.setClipRect(area);
    int baseline = area.top() + metrics.ascent();
    qsizetype start = 0;
    // A line longer than the page is cut; only as many characters as could show are laid out.
    const qsizetype lineLimit = area.width() / std::max(1, metrics.averageCharWidth()) + 1;
    while (start <= text.size() && baseline - metrics.ascent() < area.bottom()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        painter.drawText(area.left(), baseline, text.mid(start, std::min(end - start, lineLimit)));
        baseline += metrics.lineSpacing();
        start = end + 1;
    }
    return image;
}

QImage ContentThumbnails::font(const QString &path, int maxSize)
{
    const QByteArray bytes = wholeFile(path, kMaxFontBytes);
    if (bytes.isEmpty() || maxSize <= 0)
        return {};
    const QRawFont font(bytes, std::max(1, maxSize / 2));
    if (!font.isValid())
        return {};
    const QList<quint32> glyphs = font.glyphIndexesForString(QStringLiteral("Aa"));
    if (glyphs.isEmpty() || std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end())
        return {};
    const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    QList<QPointF> positions;
    QPointF pen;
    for (const QPointF &advance : advances) {
        positions.append(pen);
        pen += advance;
    }
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    const QRectF bounds = run.boundingRect();
    if (!bounds.isValid() || bounds.isEmpty())
        return {};

    QImage image = blank(QSize(maxSize, maxSize), Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    // Centred on the glyphs' own bounds, which lie around the baseline at the origin.
    painter.drawGlyphRun(QPointF(maxSize / 2.0, maxSize / 2.0) - bounds.center(), run);
    return image;
}

} // namespace tessaly
