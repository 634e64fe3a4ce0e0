#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace tessaly {

// Finds the record files below a WebKit cache's Records folder: a depth-first walk in the order the
// file system lists each folder, leaving out hidden entries and entries named "...-body" or "...-blob"
// (such folders are not entered). Entry types come from the folder listing; only where it gives none
// is the entry looked up, and an entry whose type cannot be had counts as a file. A folder that cannot
// be listed logs "Error: %@" and adds nothing.
// Threads: any thread; calls share nothing.
class WebKitRecordWalker {
public:
    using CancelTest = std::function<bool()>;

    // The record candidates in walk order; empty once isCancelled answers yes, which it is asked
    // before every entry.
    static std::vector<QString> recordPaths(const QString &folder, const CancelTest &isCancelled);
};

} // namespace tessaly
