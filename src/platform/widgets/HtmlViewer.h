#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QTextBrowser>

#include <memory>

namespace tessaly {

struct TextContent;

// A text browser that fetches nothing: no picture, style sheet or page from the network or the disk
// (only data: URLs, which carry their content), and a click on a link opens nothing.
// Threads: main thread.
class OfflineTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit OfflineTextBrowser(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;
};

// An HTML page, rendered (without fetching anything) and as its source, on two tabs.
// Threads: main thread.
class HtmlViewer : public PreviewViewer {
    Q_OBJECT
public:
    static std::unique_ptr<PreviewViewer> open(const QString &path);

    OfflineTextBrowser *page() const { return page_; }

private:
    explicit HtmlViewer(const TextContent &content);

    OfflineTextBrowser *page_;
};

} // namespace tessaly
