#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <memory>

class QTabWidget;

namespace tessaly {

class PageColumn;
struct TextContent;

// An HTML page, as a picture of the page rendered on a worker without fetching anything (no
// picture, style sheet or page from the network or the disk; data: URLs carry their content), and
// as its source, on two tabs. A page nested too deep to lay out in bounded time shows its source only.
// Threads: main thread.
class HtmlViewer : public PreviewViewer {
    Q_OBJECT
public:
    // Tables, lists and quotes nested deeper than this are not laid out.
    static constexpr int maxNesting = 8;

    static std::unique_ptr<PreviewViewer> open(const QString &path);

    // None until the file is read, and once the page showed it cannot be rendered.
    PageColumn *page() const;
    QTabWidget *tabs() const { return tabs_; }
    void stop() override;

private:
    explicit HtmlViewer(const QString &path);
    void show(const TextContent &content);

    QTabWidget *tabs_ = nullptr;
    PageColumn *page_ = nullptr;
};

} // namespace tessaly
