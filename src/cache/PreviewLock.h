#pragma once

#include <QString>
#include <QtGlobal>

namespace tessaly {

// The lock count of an item's preview file, the copy or link of its body that the preview window
// opens from the preview folder: the first lock has the file written, the last unlock removes it,
// and a lock that is destroyed while still held removes it too.
// Threads: main thread, except the destructor, which runs on whichever thread lets the item go.
class PreviewLock {
public:
    PreviewLock() = default;
    ~PreviewLock();
    PreviewLock(const PreviewLock &) = delete;
    PreviewLock &operator=(const PreviewLock &) = delete;

    qint64 count() const { return count_; }

    // Adds a lock on the file at path; true when it is the first, so the caller writes the file.
    bool lock(const QString &path);
    // Drops a lock (none when there is none); true when that was the last, so the caller cleans up.
    bool unlock();

    // "QuickLook" in the application's temporary folder, made when missing; empty when unusable.
    static QString previewFolder();
    // Removes a readable file or link at path; a folder, or a file that cannot be read, stays.
    static void removePreviewFile(const QString &path);
    // Removes every file and link in the preview folder: left by an earlier run, they belong to no
    // item and would block the hard link of a later lock of the same name.
    static void removeLeftoverPreviewFiles();

private:
    qint64 count_ = 0;
    // The item's preview path as it was at the first lock: the item's own fields are gone by the
    // time this lock is destroyed.
    QString lockedPath_;
};

} // namespace tessaly
