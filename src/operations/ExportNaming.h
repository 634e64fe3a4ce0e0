#pragma once

#include <QString>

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
    static bool entryExists(const QString &path);
};

} // namespace tessaly
