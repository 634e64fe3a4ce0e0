#include "platform/TextContent.h"

#include "platform/RenderSupport.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStringDecoder>

namespace tessaly {

namespace {

constexpr qint64 kTextPrefixBytes = 16 << 10;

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

QStringList TextContent::contentTypes()
{
    return {QStringLiteral("text/plain"), QStringLiteral("application/xml"),
            QStringLiteral("application/json"), QStringLiteral("application/javascript")};
}

QImage TextContent::thumbnail(const QString &path, int maxSize)
{
    const std::optional<QByteArray> prefix = RenderSupport::filePrefix(path, kTextPrefixBytes);
    // A page in the proportions of a sheet of paper, as tall as the square allows.
    QImage image = RenderSupport::blank(QSize(std::max(1, maxSize * 17 / 22), maxSize), Qt::white);
    if (!prefix || image.isNull())
        return {};
    const QString text = decodedText(*prefix);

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

} // namespace tessaly
