#pragma once

#include "platform/RenderService.h"

#include <QStringList>

namespace tessaly {

// TrueType, OpenType and WOFF fonts, drawn from the file's bytes without installing them.
// Threads: any thread; needs a QGuiApplication.
class FontContent {
public:
    static QStringList contentTypes();

    // "Aa" centred in a maxSize × maxSize square, or a null image.
    static QImage thumbnail(const QString &path, int maxSize);
    // Lines of sample text in growing sizes on a canvas of size, with the family's name as text.
    static RenderResult sample(const QString &path, QSize size);
};

} // namespace tessaly
