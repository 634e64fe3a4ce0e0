#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QStringList>

#include <optional>

namespace tessaly {

// SVG drawings, plain or compressed. Only the drawing's own bytes are drawn: a reference to anything
// outside the document (a picture by file name, path or URL) is taken out before the drawing is read,
// and a compressed drawing is inflated up to a bound.
// Threads: any thread.
class SvgContent {
public:
    static QStringList contentTypes();
    // Whether a file is a compressed drawing, by what its first bytes inflate to: the type registry
    // knows such a file only by its name, which a cache does not keep.
    static bool isCompressedDrawing(const QString &path);

    // The drawing fitting box, keeping its proportions, on a transparent canvas; null when it cannot
    // be drawn.
    static QImage render(const QString &path, QSize box);
    static QImage thumbnail(const QString &path, int maxSize);

    // The document with its external references, processing instructions and document type taken
    // out; none when it is not well-formed XML.
    static std::optional<QByteArray> selfContained(const QByteArray &document);
};

} // namespace tessaly
