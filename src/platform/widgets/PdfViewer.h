#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <memory>

class QPdfDocument;

namespace tessaly {

// A PDF document: every page, one below the other, scrolled, as wide as the viewer.
// Threads: main thread.
class PdfViewer : public PreviewViewer {
    Q_OBJECT
public:
    // None when the file is no document that opens (damaged, or locked by a password).
    static std::unique_ptr<PreviewViewer> open(const QString &path);
    ~PdfViewer() override;

    int pageCount() const;

private:
    explicit PdfViewer(std::unique_ptr<QPdfDocument> document);

    std::unique_ptr<QPdfDocument> document_;
};

} // namespace tessaly
