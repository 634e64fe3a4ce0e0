#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QList>
#include <QSizeF>

#include <memory>

namespace tessaly {

class PageColumn;

// A PDF document: every page, one below the other, scrolled, as wide as the viewer. The pages come
// as pictures drawn by the helper program at the viewer's width, those in sight first, one at a time.
// Threads: main thread.
class PdfViewer : public PreviewViewer {
    Q_OBJECT
public:
    // Documents with more pages show their first ones.
    static constexpr int maxPages = 10000;

    static std::unique_ptr<PreviewViewer> open(const QString &path);
    ~PdfViewer() override;

    // None until the document is read.
    int pageCount() const;
    PageColumn *pages() const { return pages_; }
    void stop() override;

private:
    explicit PdfViewer(const QString &path);

    PageColumn *pages_;
};

} // namespace tessaly
