/*
 * Shows an HTML file as two tabs, the page drawn by the helper program and its source as text. The
 * constructor first reads a text excerpt; only when that succeeds does show() build the tabs,
 * otherwise failed() is emitted. If the page cannot be drawn, its tab is removed and the source
 * tab remains.
 */
#include "platform/widgets/HtmlViewer.h"

#include "platform/widgets/PageColumn.h"
#include "platform/widgets/TextViewer.h"

#include "platform/RenderService.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// The page is drawn from its top down to this height at most.
constexpr int maxPageHeight = 16384;

} // namespace

std::unique_ptr<PreviewViewer> HtmlViewer::open(const QString &path)
{
    return std::unique_ptr<PreviewViewer>(new HtmlViewer(path));
}

HtmlViewer::HtmlViewer(const QString &path) : PreviewViewer(PreviewKind::Html), path_(path)
{
    load<std::optional<TextExcerpt>>([path](const CancelCheck &) { return TextExcerpt::read(path); },
                                     [this](std::optional<TextExcerpt> content) {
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
    // page_ is null before show() runs and after the page has failed.
    if (page_)
        page_->stopRendering();
}

void HtmlViewer::show(const TextExcerpt &content)
{
    // The page's picture is as wide as the view; its height is the page's own.
    page_ = new PageColumn(
        [path = path_](QSizeF, int, int width, const CancelCheck &cancelled) {
            // Only the view's width is taken; the height sent is the cap, so the picture is at
            // most 16384 pixels tall.
            return RenderService::render({RenderRequest::Task::Html, path, QSize(width, maxPageHeight), 0},
                                         cancelled)
                .image;
        },
        this);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->addTab(page_, QStringLiteral("Page"));
    tabs_->addTab(TextViewer::makeSourceView(content, tabs_), QStringLiteral("Source"));
    connect(page_, &PageColumn::pageFailed, this, [this] {
        tabs_->removeTab(tabs_->indexOf(page_));
        // Deleted later because the signal is being emitted by page_ itself; clearing page_ makes
        // stop() and page() see no page.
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
