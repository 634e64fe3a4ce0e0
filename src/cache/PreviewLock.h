#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace tessaly {

// The lock count of an item's preview file, the copy or link of its body that the preview window
// opens from the preview folder: the first lock has the file written, the last unlock removes it,
// and a lock that is destroyed while still held removes it too. A long write may run on a worker;
// the writer puts the file in place whole (written beside it, then renamed), and the last unlock
// gives the write up and waits for it to stop (a piece at most), so that nothing a write leaves
// outlives the lock.
// Threads: main thread, except the destructor, which runs on whichever thread lets the item go.
class PreviewLock {
public:
    // Writes the body whole to the path given; asks cancelled between its pieces, and leaves
    // nothing there when it gives up. True when the body then stands there.
    using Writer = std::function<bool(const QString &path, const std::function<bool()> &cancelled)>;

    PreviewLock() = default;
    ~PreviewLock();
    PreviewLock(const PreviewLock &) = delete;
    PreviewLock &operator=(const PreviewLock &) = delete;

    qint64 count() const { return count_; }

    // Adds a lock on the file at path; true when it is the first, so the caller writes the file.
    bool lock(const QString &path);
    // Drops a lock (none when there is none); true when that was the last, so the caller cleans up.
    // The last unlock also gives up a write still under way, and returns once it has stopped.
    bool unlock();

    // Has the locked file written by write on a worker. The destructor waits for a write under way
    // to stop too (unless write itself lets the lock's owner go), so write may use that owner.
    void writeInBackground(Writer write);
    // A background write has not yet put the file in place.
    bool isWriting() const;
    // Calls ready on the main thread once no write is under way: at once, or when the file is in
    // place (or the write failed). Dropped when the write is given up.
    void whenReady(std::function<void()> ready);

    // "QuickLook" in the application's temporary folder, made when missing; empty when unusable.
    static QString previewFolder();
    // Removes a readable file or link at path; a folder, or a file that cannot be read, stays.
    static void removePreviewFile(const QString &path);
    // Removes every file and link in the preview folder: left by an earlier run, they belong to no
    // item and would block the hard link of a later lock of the same name.
    static void removeLeftoverPreviewFiles();

private:
    class Write;
    void abandonWrite();

    qint64 count_ = 0;
    // The item's preview path as it was at the first lock: the item's own fields are gone by the
    // time this lock is destroyed.
    QString lockedPath_;
    std::shared_ptr<Write> write_;
};

} // namespace tessaly
