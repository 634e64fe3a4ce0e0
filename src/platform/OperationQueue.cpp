#include "platform/OperationQueue.h"

#include <algorithm>

namespace tessaly {

OperationQueue::~OperationQueue()
{
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
        for (auto &op : pending_)
            op->cancel();
        for (auto &op : running_)
            op->cancel();
        pending_.clear();
        observer_.reset();
    }
    idle_.notify_all();
    for (auto &thread : threads_)
        if (thread.joinable())
            thread.join();
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::lock_guard lock(mutex_);
    maxConcurrent_ = std::max(1, count);
    startWorkersLocked();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(mutex_);
    return maxConcurrent_;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    int count;
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_)
            return;
        pending_.push_back(std::move(operation));
        count = int(pending_.size() + running_.size());
        startWorkersLocked();
    }
    idle_.notify_all();
    notifyCount(count);
}

void OperationQueue::cancelAllOperations()
{
    std::lock_guard lock(mutex_);
    for (auto &op : pending_)
        op->cancel();
    for (auto &op : running_)
        op->cancel();
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(mutex_);
    return int(pending_.size() + running_.size());
}

void OperationQueue::setCountObserver(CountObserver observer)
{
    std::lock_guard lock(mutex_);
    observer_ = observer ? std::make_shared<CountObserver>(std::move(observer)) : nullptr;
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_.empty() && running_.empty(); });
}

void OperationQueue::startWorkersLocked()
{
    // Workers are started on first need, one per unit of allowed concurrency, and live as long as
    // the queue.
    if (pending_.empty())
        return;
    while (int(threads_.size()) < maxConcurrent_)
        threads_.emplace_back([this] { workerLoop(); });
}

void OperationQueue::notifyCount(int count)
{
    std::shared_ptr<CountObserver> observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer)
        (*observer)(count);
}

void OperationQueue::workerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        idle_.wait(lock, [this] {
            return shuttingDown_ || (!pending_.empty() && int(running_.size()) < maxConcurrent_);
        });
        if (shuttingDown_)
            break;
        auto operation = pending_.front();
        pending_.pop_front();
        bool dropped = operation->isCancelled();
        if (!dropped) {
            running_.push_back(operation);
            lock.unlock();
            operation->main();
            lock.lock();
            running_.erase(std::find(running_.begin(), running_.end(), operation));
        }
        const int count = int(pending_.size() + running_.size());
        lock.unlock();
        operation.reset();
        notifyCount(count);
        idle_.notify_all();
        lock.lock();
    }
}

} // namespace tessaly
