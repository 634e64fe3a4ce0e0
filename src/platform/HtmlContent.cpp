#include "platform/HtmlContent.h"

#include "platform/RenderSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextFrame>

#include <cmath>
#include <vector>

namespace tessaly {

namespace {

// A page longer than this is drawn from its beginning.
constexpr qint64 kMaxHtmlBytes = 4 << 20;
// Each level of nested tables doubles the layout's time; lists and blocks cost a frame each, and
// thousands of them run the layout out of stack.
constexpr int kMaxTableDepth = 10;
constexpr int kMaxBlockDepth = 200;

// A document that loads nothing: each resource it asks for is an empty pixel, which a style sheet
// reads as no text at all.
class OfflineDocument : public QTextDocument {
public:
    OfflineDocument()
    {
        // The rich text's picture handler reads a file by its name itself whenever the document gives
        // no picture for it, so every name is answered with one.
        setResourceProvider([](const QUrl &) { return QVariant(emptyPixel()); });
    }

protected:
    QVariant loadResource(int, const QUrl &) override { return emptyPixel(); }

private:
    static QImage emptyPixel()
    {
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        pixel.fill(Qt::transparent);
        return pixel;
    }
};

// How deep the document's tables nest, as the parser built them: it also opens tables that the markup
// only implies (a cell outside any row, a row outside any table).
int tableDepth(QTextFrame *root)
{
    int deepest = 0;
    std::vector<std::pair<QTextFrame *, int>> frames{{root, 0}};
    while (!frames.empty()) {
        const auto [frame, depth] = frames.back();
        frames.pop_back();
        deepest = std::max(deepest, depth);
        for (QTextFrame *child : frame->childFrames())
            frames.emplace_back(child, depth + 1);
    }
    return deepest;
}

bool nameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

QStringList HtmlContent::contentTypes()
{
    return {QStringLiteral("text/html")};
}

bool HtmlContent::nestingWithinBounds(const QByteArray &markup)
{
    int tables = 0;
    int blocks = 0;
    for (qsizetype i = markup.indexOf('<'); i >= 0; i = markup.indexOf('<', i + 1)) {
        qsizetype start = i + 1;
        const bool closing = start < markup.size() && markup.at(start) == '/';
        if (closing)
            ++start;
        qsizetype end = start;
        while (end < markup.size() && nameChar(markup.at(end)))
            ++end;
        const QByteArray name = markup.mid(start, end - start).toLower();
        const bool table = name == "table";
        if (!table && name != "ul" && name != "ol" && name != "dl" && name != "blockquote" && name != "div")
            continue;
        // Tags left open count as nested: the layout nests them too.
        const int step = closing ? -1 : 1;
        blocks = std::max(0, blocks + step);
        if (table)
            tables = std::max(0, tables + step);
        if (tables > kMaxTableDepth || blocks > kMaxBlockDepth)
            return false;
    }
    return true;
}

QImage HtmlContent::render(const QString &path, QSize box)
{
    const std::optional<QByteArray> markup = RenderSupport::filePrefix(path, kMaxHtmlBytes);
    if (!markup || box.isEmpty() || !nestingWithinBounds(*markup))
        return {};
    QStringDecoder decoder(QStringConverter::encodingForHtml(*markup).value_or(QStringConverter::Utf8));
    OfflineDocument document;
    document.setHtml(decoder(*markup));
    if (tableDepth(document.rootFrame()) > kMaxTableDepth)
        return {};
    document.setTextWidth(box.width());
    const qreal height = document.size().height();
    if (!std::isfinite(height))
        return {};
    const QSize size(box.width(), std::clamp(int(std::ceil(height)), 1, box.height()));
    QImage image = RenderSupport::blank(size, Qt::white);
    if (image.isNull())
        return {};
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), size);
    context.palette.setColor(QPalette::Text, Qt::black);
    document.documentLayout()->draw(&painter, context);
    return image;
}

} // namespace tessaly
