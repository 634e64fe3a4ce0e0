#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>

namespace tessaly {

// What the helper program is asked to draw from one body file.
struct RenderRequest {
    enum class Task {
        // A picture of any kind of content fitting size (a square as a rule).
        Thumbnail,
        // The page count and the size of every page, in points; no picture.
        PdfInfo,
        // Page page of a PDF on white, drawn at exactly size pixels.
        PdfPage,
        // A drawing fitting size, keeping its proportions.
        Svg,
        // An HTML page laid out at size's width and drawn up to size's height; nothing it references is
        // ever loaded.
        Html,
        // Frame page of a picture (the first one as a rule), fitting size and never enlarged.
        Picture,
        // Lines of sample text in a font file, at size pixels.
        FontSample,
    };
    Task task = Task::Thumbnail;
    QString path;
    QSize size;
    int page = 0;
    // The helper is stopped past this; a hostile file may keep a parser busy forever.
    int timeLimitMs = 10000;
};

struct RenderResult {
    bool ok = false;
    QImage image;
    // The font's family names for FontSample.
    QString text;
    // Pages of a PDF; for a picture, the frames that may be played (1 for a still, and for an
    // animation past the bounds on frames and canvas, which is shown as its first frame).
    int pageCount = 0;
    // The first page's size in points, for PdfInfo and PdfPage; the declared size of a picture.
    QSizeF pageSize;
    // Every page's size in points, for PdfInfo; 0 × 0 for a page whose size cannot be read.
    QList<QSizeF> pageSizes;
};

// Draws untrusted content in the helper program tessaly-render, one process per request, with limits
// on memory, CPU time and wall time set in the child; what it hands back is checked before use, and
// anything odd is a failure.
// Threads: any thread but the main one (render() blocks up to the request's time limit; tests may call
// it from their main thread); several at once.
class RenderService {
public:
    using Cancelled = std::function<bool()>;

    // Runs the helper for request; cancelled, when given, is polled while it runs, and answering true
    // stops it. A result with ok unset when the helper fails, runs out of time or is stopped.
    static RenderResult render(const RenderRequest &request, const Cancelled &cancelled = {});

    // Stops every helper running or being started now; their render() calls then fail. Each call
    // stops its own helper at its next poll (a few ms), after killAll() has returned. For the
    // application's end, which then waits for the calls.
    static void killAll();

    // Where the helper program is: next to the application, else where the build put it; empty when
    // neither exists.
    static QString helperPath();
};

} // namespace tessaly
