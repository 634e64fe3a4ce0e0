#pragma once

#include <QImage>
#include <QStringList>

namespace tessaly {

// Text of any kind: plain text, style sheets, scripts, XML and JSON, and the thumbnails of HTML pages,
// which show their source.
// Threads: any thread; needs a QGuiApplication.
class TextContent {
public:
    static QStringList contentTypes();

    // The first lines of the file on a page, read from a bounded prefix of the file.
    static QImage thumbnail(const QString &path, int maxSize);
};

} // namespace tessaly
