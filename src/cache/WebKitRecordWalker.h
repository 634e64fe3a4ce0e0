#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace tessaly {

// The paths of the files that a walk found, in walk order, kept compactly: each folder's path once and
// every name in one shared buffer. A cache of a million records would otherwise hold a few hundred
// megabytes of paths while it is read.
// Threads: a value; any thread.
class RecordPaths {
public:
    size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    // The path of the index-th file, decoded as QFile::decodeName() decodes it.
    QString at(size_t index) const;

    // Adds a file named name (encoded, no "/") in folder (encoded, without the "/" after it); the files
    // of one folder are added one after the other.
    void add(const QByteArray &folder, const char *name);
    // Keeps the first count paths.
    void truncate(size_t count);

private:
    struct Name {
        quint32 folder;
        quint32 length;
        size_t offset;
    };
    // Each with the "/" after it.
    std::vector<QByteArray> folders_;
    std::vector<Name> names_;
    std::vector<char> nameBytes_;
};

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
    static RecordPaths recordPaths(const QString &folder, const CancelTest &isCancelled);
};

} // namespace tessaly
