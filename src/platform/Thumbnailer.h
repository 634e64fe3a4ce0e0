#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace tessaly {

// A small picture of a file's content, as a file manager shows one: images of every format Qt reads,
// SVG, the first page of a PDF, the first lines of a text file and a glyph sample of a font are drawn
// here; other types go to the desktop's installed thumbnailers. The file is untrusted: what cannot be
// drawn gives a null image, and nothing is decoded or run without a bound.
// Threads: any thread, also several at once; needs a QGuiApplication for text and fonts.
class Thumbnailer {
public:
    using Cancelled = std::function<bool()>;

    // An image no larger than maxSize × maxSize pixels, or a null image. A raster picture is never
    // enlarged past its own pixels. cancelled, when given, is asked while an outside thumbnailer runs,
    // which then is stopped.
    static QImage thumbnailForFile(const QString &path, int maxSize, const Cancelled &cancelled = {});
};

} // namespace tessaly
