#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <QString>

#include <memory>
#include <optional>

class QPlainTextEdit;

namespace tessaly {

// The beginning of a text file, as much of it as a viewer shows; any thread may read one.
struct TextExcerpt {
    // Bytes read at most; a longer file is cut there.
    static constexpr qint64 limit = 256 * 1024;
    // Longer lines are shown in pieces of this many characters, each on a line of its own: the text
    // view lays a line out whole, and a long one (a minified script) takes it seconds.
    static constexpr qsizetype longestLine = 1000;

    QString text;
    qint64 fileSize = 0;
    bool isCut = false;

    // None when the file cannot be read. A byte-order mark names the encoding; anything else is
    // read as UTF-8. Long lines come in pieces.
    static std::optional<TextExcerpt> read(const QString &path);
    // The sentence that says how much of the file is shown.
    QString cutNote() const;
};

// Source text (plain text, style sheets, scripts, JSON, XML, HTML source): read-only, monospace,
// with a note above it when the file was cut. The text is read on a worker.
// Threads: main thread, except TextExcerpt::read, which any thread may call.
class TextViewer : public PreviewViewer {
    Q_OBJECT
public:
    static std::unique_ptr<PreviewViewer> open(const QString &path);

    // Empty until the text is read.
    QString shownText() const;

    // The read-only monospace text view with the cut note above it, for this viewer and the HTML one.
    static QWidget *makeSourceView(const TextExcerpt &content, QWidget *parent);

private:
    explicit TextViewer(const QString &path);
};

} // namespace tessaly
