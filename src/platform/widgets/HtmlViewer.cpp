#include "platform/widgets/HtmlViewer.h"

#include "platform/widgets/TextViewer.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace tessaly {

OfflineTextBrowser::OfflineTextBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant OfflineTextBrowser::loadResource(int, const QUrl &name)
{
    // A null answer lets the document decode a data: URL itself.
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return {};
    // For anything else the answer must not be null: the document would then read a local file.
    return QByteArray();
}

std::unique_ptr<PreviewViewer> HtmlViewer::open(const QString &path)
{
    const auto content = TextContent::read(path);
    if (!content)
        return nullptr;
    return std::unique_ptr<PreviewViewer>(new HtmlViewer(*content));
}

HtmlViewer::HtmlViewer(const TextContent &content)
    : PreviewViewer(PreviewKind::Html), page_(new OfflineTextBrowser(this))
{
    page_->setHtml(content.text);
    auto *tabs = new QTabWidget(this);
    tabs->setDocumentMode(true);
    tabs->addTab(page_, QStringLiteral("Page"));
    tabs->addTab(TextViewer::makeSourceView(content, tabs), QStringLiteral("Source"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);
    keepKeysForThePanel();
}

} // namespace tessaly
