#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace tessaly {

// A small picture of a file's content, as a file manager shows one: pictures of every format Qt
// reads, SVG, the first page of a PDF, the first lines of a text file and a glyph sample of a font are
// drawn by the helper program (RenderService); other types go to the desktop's installed thumbnailers.
// The file is untrusted: what cannot be drawn gives a null image, and nothing is decoded or run without
// a bound, nor in this process.
// Threads: any thread but the main one (it waits for a process), also several at once.
class Thumbnailer {
public:
    using Cancelled = std::function<bool()>;

    // An image no larger than maxSize × maxSize pixels, or a null image. A raster picture is never
    // enlarged past its own pixels. cancelled, when given, is asked while the helper or an outside
    // thumbnailer runs, which then is stopped.
    static QImage thumbnailForFile(const QString &path, int maxSize, const Cancelled &cancelled = {});
};

} // namespace tessaly
