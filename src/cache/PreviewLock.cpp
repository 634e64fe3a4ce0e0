#include "cache/PreviewLock.h"

#include "platform/MainQueue.h"
#include "platform/Operation.h"
#include "platform/OperationQueue.h"
#include "platform/TemporaryFolder.h"

#include <QFile>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace tessaly {

// One background write. The worker runs it; the lock gives it up and waits for it to stop.
class PreviewLock::Write : public Operation, public std::enable_shared_from_this<Write> {
public:
    Write(Writer writer, QString path) : writer_(std::move(writer)), path_(std::move(path)) {}

    void main() override
    {
        {
            std::lock_guard lock(mutex_);
            if (isCancelled())
                return;
            running_ = true;
            writerThread_ = std::this_thread::get_id();
        }
        writer_(path_, [this] { return isCancelled(); });
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        stopped_.notify_all();
        MainQueue::post([weak = weak_from_this()] {
            // A write given up has no one waiting for it any more.
            if (const auto self = weak.lock(); self && !self->isCancelled())
                self->finish();
        });
    }

    // Gives up, and returns once the writer no longer runs; from within the writer (whose item may
    // go when it lets go of it), at once.
    void abandon()
    {
        std::unique_lock lock(mutex_);
        cancel();
        stopped_.wait(lock, [this] { return !running_ || writerThread_ == std::this_thread::get_id(); });
    }

    bool isFinished() const { return finished_; }
    void addWaiter(std::function<void()> ready) { waiters_.push_back(std::move(ready)); }

private:
    // Main thread.
    void finish()
    {
        finished_ = true;
        for (const auto &ready : std::exchange(waiters_, {}))
            ready();
    }

    const Writer writer_;
    const QString path_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool running_ = false;
    std::thread::id writerThread_;
    // Main thread only.
    bool finished_ = false;
    std::vector<std::function<void()>> waiters_;
};

PreviewLock::~PreviewLock()
{
    abandonWrite();
    if (count_ > 0)
        removePreviewFile(lockedPath_);
}

bool PreviewLock::lock(const QString &path)
{
    if (count_++ > 0)
        return false;
    lockedPath_ = path;
    return true;
}

bool PreviewLock::unlock()
{
    if (count_ == 0)
        return false;
    if (--count_ > 0)
        return false;
    abandonWrite();
    return true;
}

void PreviewLock::writeInBackground(Writer write)
{
    abandonWrite();
    write_ = std::make_shared<Write>(std::move(write), lockedPath_);
    // A queue of its own, let go at once: the application cancels and waits for such queues at quit.
    OperationQueue queue;
    queue.addOperation(write_);
}

bool PreviewLock::isWriting() const
{
    return write_ && !write_->isFinished();
}

void PreviewLock::whenReady(std::function<void()> ready)
{
    if (isWriting())
        write_->addWaiter(std::move(ready));
    else
        ready();
}

void PreviewLock::abandonWrite()
{
    if (!write_)
        return;
    write_->abandon();
    write_.reset();
}

QString PreviewLock::previewFolder()
{
    return TemporaryFolder::applicationSubfolder(QStringLiteral("QuickLook"));
}

void PreviewLock::removePreviewFile(const QString &path)
{
    if (!path.isEmpty() && ::access(QFile::encodeName(path).constData(), R_OK) == 0)
        TemporaryFolder::removeFile(path);
}

void PreviewLock::removeLeftoverPreviewFiles()
{
    TemporaryFolder::removeFilesIn(previewFolder());
}

} // namespace tessaly
