#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace tessaly {

// The thumbnails drawn in-process, one per kind of content; each gives an image no larger than
// maxSize × maxSize, or a null image for content it cannot draw.
// Threads: any thread; needs a QGuiApplication for text and fonts.
class ContentThumbnails {
public:
    // A picture in any format Qt reads, decoded at the reduced size where the format allows; its
    // declared size is checked first, so a huge or absurd picture is never decoded whole.
    static QImage image(const QString &path, int maxSize);
    static QImage svg(const QString &path, int maxSize);
    // The first page, on white.
    static QImage pdf(const QString &path, int maxSize);
    // The first lines of a text file on a page, read from a bounded prefix of the file.
    static QImage text(const QString &path, int maxSize);
    // "Aa" in the font of a TrueType, OpenType, WOFF or WOFF2 file.
    static QImage font(const QString &path, int maxSize);

    // size scaled to fit maxSize × maxSize, keeping its aspect; enlarged only when enlarge is set.
    // An empty or invalid size gives an empty one.
    static QSize fitted(const QSizeF &size, int maxSize, bool enlarge);
};

} // namespace tessaly
