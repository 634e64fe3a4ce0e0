#include "platform/widgets/HtmlViewer.h"

#include "platform/widgets/PageColumn.h"
#include "platform/widgets/TextViewer.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tessaly {

namespace {

constexpr int maxPageHeight = 16384;

// A document that loads nothing from outside its own text.
class OfflineDocument : public QTextDocument {
public:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            return QTextDocument::loadResource(type, name);
        // Not null: a null answer would have the document read a local file.
        return QByteArray();
    }
};

// How deep the elements that the rich-text layout nests (and recurses into) go in the page.
int nestingDepth(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)(table|ul|ol|dl|blockquote)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    int depth = 0, deepest = 0;
    for (auto match = tag.globalMatch(html); match.hasNext();) {
        depth = std::max(0, depth + (match.next().capturedView(1).isEmpty() ? 1 : -1));
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

QImage renderPage(const QString &html, int width, const CancelCheck &cancelled)
{
    if (nestingDepth(html) > HtmlViewer::maxNesting || cancelled())
        return {};
    OfflineDocument document;
    document.setHtml(html);
    document.setTextWidth(width);
    const QSizeF size = document.documentLayout()->documentSize();
    if (cancelled() || size.isEmpty())
        return {};
    QImage picture(width, int(std::clamp(size.height(), 1.0, double(maxPageHeight))), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    document.drawContents(&painter, QRectF(QPointF(0, 0), QSizeF(picture.size())));
    return picture;
}

} // namespace

std::unique_ptr<PreviewViewer> HtmlViewer::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new HtmlViewer(path));
}

HtmlViewer::HtmlViewer(const QString &path) : PreviewViewer(PreviewKind::Html)
{
    load<std::optional<TextContent>>([path](const CancelCheck &) { return TextContent::read(path); },
                                     [this](std::optional<TextContent> content) {
                                         if (content)
                                             show(*content);
                                         else
                                             emit failed();
                                     });
}

PageColumn *HtmlViewer::page() const
{
    return page_;
}

void HtmlViewer::stop()
{
    if (page_)
        page_->stopRendering();
}

void HtmlViewer::show(const TextContent &content)
{
    // The page's picture is as wide as the view; its height is the page's own.
    page_ = new PageColumn(
        [html = content.text](int, int width, const CancelCheck &cancelled) {
            return renderPage(html, width, cancelled);
        },
        this);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->addTab(page_, QStringLiteral("Page"));
    tabs_->addTab(TextViewer::makeSourceView(content, tabs_), QStringLiteral("Source"));
    connect(page_, &PageColumn::pageFailed, this, [this] {
        tabs_->removeTab(tabs_->indexOf(page_));
        page_->deleteLater();
        page_ = nullptr;
    });
    page_->setPages({QSizeF(4, 3)});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    keepKeysForThePanel();
}

} // namespace tessaly
