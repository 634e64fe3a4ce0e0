#pragma once

#include <QHash>
#include <QString>

#include <mutex>

namespace tessaly {

// Where an export puts its files: paths at which no entry exists yet (a dangling link counts as an
// entry, so that nothing is ever written through one).
// Threads: any thread.
class ExportNaming {
public:
    // "Tessaly" in downloads, or "Tessaly-%d" with the smallest number from 1 that is free.
    static QString freeFolderPath(const QString &downloads);
    // name in folder, or its first free numbered variant: photo.jpg gives photo-1.jpg, then
    // photo-2.jpg; a name without extension gives Untitled-1. Empty when name is not one plain file
    // name (see TemporaryFolder::fileIn).
    static QString freeFilePath(const QString &folder, const QString &name);
    // The same, trying name's variants from the one numbered next (0: name itself) on; next is then
    // the number after the variant answered.
    static QString freeFilePath(const QString &folder, const QString &name, quint64 &next);
    static bool entryExists(const QString &path);
};

// The names that one export has written in its folder. Its items often share a name (every
// "index.html" of a site), and a search from the first variant for each of them would look at every
// variant written before it, n * n / 2 looks for n equal names; the search for a name goes on after
// the last variant this export wrote instead. The variants before that were taken when looked at or
// are the export's own files since (one that someone else removes meanwhile is not refilled).
// Threads: any thread.
class ExportNames {
public:
    // ExportNaming::freeFilePath() from after the last variant written; variant is the one answered.
    QString freeFilePath(const QString &folder, const QString &name, quint64 &variant);
    // The item was written at that variant of name.
    void wrote(const QString &name, quint64 variant);

private:
    std::mutex mutex_;
    QHash<QString, quint64> next_;
};

} // namespace tessaly
