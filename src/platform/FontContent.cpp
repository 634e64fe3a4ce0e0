/*
 * Draws fonts straight from their bytes with QRawFont. fontFile reads the file within a size cap,
 * and line sets a string's glyphs side by side from the origin. thumbnail and sample both paint
 * such runs onto a white canvas from RenderSupport::blank. A string is drawn only when the font
 * has a glyph for each of its characters, so a font lacking them gives a null thumbnail, or a
 * sample without that line.
 */
#include "platform/FontContent.h"

#include "platform/RenderSupport.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>

namespace tessaly {

namespace {

// 32 << 20 is 33,554,432 bytes (32 MiB).
constexpr qint64 kMaxFontBytes = 32 << 20;

std::optional<QByteArray> fontFile(const QString &path)
{
    return RenderSupport::wholeFile(path, kMaxFontBytes);
}

// The glyphs of text laid out on a line from the origin; none when the font lacks one of them.
std::optional<QGlyphRun> line(const QRawFont &font, const QString &text)
{
    // Glyph index 0 marks a character the font lacks; a single 0 rejects the whole line.
    const QList<quint32> glyphs = font.glyphIndexesForString(text);
    if (glyphs.isEmpty() || std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end())
        return std::nullopt;
    const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    QList<QPointF> positions;
    QPointF pen;
    // Each glyph sits at the running sum of the advances before it; advances of 10 and 8 give
    // positions 0 and 10.
    for (const QPointF &advance : advances) {
        positions.append(pen);
        pen += advance;
    }
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    return run;
}

} // namespace

QStringList FontContent::contentTypes()
{
    return {QStringLiteral("font/ttf"),
            QStringLiteral("font/otf"),
            QStringLiteral("font/collection"),
            QStringLiteral("font/woff"),
            QStringLiteral("font/woff2"),
            QStringLiteral("application/x-font-ttf"),
            QStringLiteral("application/x-font-otf"),
            QStringLiteral("application/vnd.ms-opentype")};
}

QImage FontContent::thumbnail(const QString &path, int maxSize)
{
    const std::optional<QByteArray> bytes = fontFile(path);
    if (!bytes || bytes->isEmpty() || maxSize <= 0)
        return {};
    // The pixel size is half the square and at least 1: maxSize 128 gives 64-pixel glyphs, and
    // maxSize 1 gives 1.
    const QRawFont font(*bytes, std::max(1, maxSize / 2));
    const std::optional<QGlyphRun> run = font.isValid() ? line(font, QStringLiteral("Aa")) : std::nullopt;
    if (!run)
        return {};
    const QRectF bounds = run->boundingRect();
    QImage image = RenderSupport::blank(QSize(maxSize, maxSize), Qt::white);
    // Glyphs with no outline have an empty box and give a null image rather than a blank square.
    if (!bounds.isValid() || bounds.isEmpty() || image.isNull())
        return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    // Centred on the glyphs' own bounds, which lie around the baseline at the origin.
    painter.drawGlyphRun(QPointF(maxSize / 2.0, maxSize / 2.0) - bounds.center(), *run);
    return image;
}

RenderResult FontContent::sample(const QString &path, QSize size)
{
    const std::optional<QByteArray> bytes = fontFile(path);
    QImage image = RenderSupport::blank(size, Qt::white);
    if (!bytes || bytes->isEmpty() || image.isNull())
        return {};
    // The probe checks the bytes once and supplies the family name for the result.
    const QRawFont probe(*bytes, 12);
    if (!probe.isValid())
        return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    const QString lines[] = {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                             QStringLiteral("abcdefghijklmnopqrstuvwxyz"),
                             QStringLiteral("0123456789 .,:;!?()")};
    const QString pangram = QStringLiteral("The quick brown fox jumps over the lazy dog.");
    qreal top = 8;
    bool drawn = false;
    // Draws text in the font at pixels on the next line.
    const auto drawLine = [&](const QString &text, int pixels) {
        const QRawFont font(*bytes, pixels);
        if (const std::optional<QGlyphRun> run = line(font, text)) {
            painter.drawGlyphRun(QPointF(8, top + font.ascent()), *run);
            drawn = true;
        }
        top += pixels * 1.4;
    };
    for (const char *text :
         {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789 .,:;!?()"})
        drawLine(QString::fromLatin1(text), 24);
    // A new size is started only while top is inside the canvas, so the last line may be cut off.
    // With height 200, the 12, 18, 24 and 36 lines are drawn (top reaches 234.8), and 48 and 72
    // are skipped.
    for (const int pixels : {12, 18, 24, 36, 48, 72})
        if (top < size.height())
            drawLine(QStringLiteral("The quick brown fox jumps over the lazy dog."), pixels);
    painter.end();
    // No line drawn means the font had no full set of glyphs for any of them, so the result stays
    // not ok.
    if (!drawn)
        return {};
    RenderResult result;
    result.ok = true;
    result.image = std::move(image);
    result.text = probe.familyName();
    return result;
}

} // namespace tessaly
