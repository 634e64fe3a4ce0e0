#pragma once

#include <QString>
#include <QVariant>

namespace tessaly {

// Shows a byte count as the short text of the result table's size column ("Zero bytes", "1 byte",
// bytes, KB, MB, GB; each unit up to 1000 of it, steps of 1024) and reads such a text back.
// Stateless: one instance serves every cell.
// Threads: main thread.
class FileSizeFormatter {
public:
    // An invalid value (absent) throws std::invalid_argument("Nil argument"); a value that is not a
    // number gives "--".
    QString stringForObjectValue(const QVariant &value) const;

    // Reads the number the text begins with as a count of kilobytes, whatever unit it names, and
    // stores the byte count (a double) in value. False, with value untouched, only for a null text.
    bool getObjectValue(QVariant &value, const QString &string) const;
};

} // namespace tessaly
