#pragma once

#include <QDateTime>
#include <QStringView>

namespace tessaly {

// Reads a time stamp written as "yyyy-MM-dd HH:mm:ss" in the local time zone, as QDateTime::fromString
// with that pattern would, and gives the instant in UTC. The zone's offset is worked out once per local
// hour and kept for a second (a change of the system's zone is followed after that); an hour in
// which the offset changes is read by QDateTime itself.
// Threads: any thread; each thread keeps its own offsets.
class LocalTimestamp {
public:
    // Invalid when the text does not have the pattern's form or names no valid date and time.
    static QDateTime parse(QStringView text);
};

} // namespace tessaly
