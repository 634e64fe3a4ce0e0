#pragma once

#include <QString>

namespace tessaly {

// How the caches' texts are taken apart as file paths.
// Threads: any thread.
class PathRules {
public:
    // What follows the last "/" once trailing "/" are dropped; "/" for a text of slashes only.
    static QString lastPathComponent(const QString &text);
    // The same as a view into the text.
    static QStringView lastPathComponent(QStringView text);
    // The text after the last ".", unless that "." is the name's first or last character.
    static QString extension(const QString &name);
    // The name without its extension and the "." before it.
    static QString stem(const QString &name);
    // The longest beginning of the text whose UTF-8 form takes at most this many bytes.
    static QString utf8Prefix(const QString &text, qsizetype bytes);
};

} // namespace tessaly
