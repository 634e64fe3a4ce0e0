#pragma once

#include <QImage>
#include <QString>

namespace tessaly {

// The thumbnails that the helper program draws, one handler per kind of content.
// Threads: any thread; needs a QGuiApplication for text and fonts.
class ContentThumbnails {
public:
    // A picture no larger than maxSize × maxSize of a picture, drawing, PDF, text, HTML page (its
    // source) or font; a null image for content it cannot draw and for the kinds it does not draw
    // (media and the rest, which the desktop's thumbnailers draw).
    static QImage thumbnail(const QString &path, int maxSize);
};

} // namespace tessaly
