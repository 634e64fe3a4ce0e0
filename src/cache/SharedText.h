#pragma once

#include <QString>

namespace tessaly {

// Hands out one shared copy of texts that many items repeat (MIME types), so that each item holds a
// reference instead of text of its own.
// Threads: any thread; each thread keeps its own recent texts.
class SharedText {
public:
    // A text equal to text, shared with earlier texts equal to it on this thread.
    static QString of(QString text);
};

} // namespace tessaly
