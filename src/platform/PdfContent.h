#pragma once

#include "platform/RenderService.h"

#include <QStringList>

namespace tessaly {

// PDF documents, drawn a page at a time.
// Threads: any thread.
class PdfContent {
public:
    static QStringList contentTypes();

    // The page count and the pages' sizes in points (those of the first pages only, for a document
    // of very many); 0 × 0 for a page whose size cannot be read.
    static RenderResult info(const QString &path);
    // Page page on white at exactly size pixels.
    static RenderResult page(const QString &path, int page, QSize size);
    // The first page fitting maxSize × maxSize, on white.
    static QImage thumbnail(const QString &path, int maxSize);
};

} // namespace tessaly
