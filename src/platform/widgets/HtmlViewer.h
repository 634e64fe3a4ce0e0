#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <memory>

class QTabWidget;

namespace tessaly {

class PageColumn;
struct TextExcerpt;

// An HTML page, as a picture of the page drawn by the helper program as wide as the viewer, which
// loads nothing the page refers to, and as its source, on two tabs. A page that the helper cannot
// draw (one nested too deep to lay out in bounded time, for one) shows its source only.
// Threads: main thread.
class HtmlViewer : public PreviewViewer {
    Q_OBJECT
public:
    static std::unique_ptr<PreviewViewer> open(const QString &path);

    // None until the file is read, and once the page showed it cannot be rendered.
    PageColumn *page() const;
    QTabWidget *tabs() const { return tabs_; }
    void stop() override;

private:
    explicit HtmlViewer(const QString &path);
    void show(const TextExcerpt &content);

    QString path_;
    QTabWidget *tabs_ = nullptr;
    PageColumn *page_ = nullptr;
};

} // namespace tessaly
