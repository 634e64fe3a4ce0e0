#pragma once

#include <QString>

namespace tessaly {

// Reads the integer a text begins with, as the caches' own readers do: leading white space, an
// optional sign, then decimal digits up to the first other character; 0 when there are none, and the
// nearest 64-bit limit for a number beyond them.
// Threads: any thread.
class LenientInteger {
public:
    static qint64 read(const QString &text);
};

} // namespace tessaly
