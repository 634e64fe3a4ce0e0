#pragma once

#include "platform/Operation.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly {

// Runs queued operations on its own threads, at most maxConcurrentOperationCount at once, in the
// order they were added. A queued operation cancelled before it starts is dropped without running.
// Threads: every member may be called from any thread. The count observer is called on the thread
// that changed the count (the adding thread, or a worker thread when an operation ends).
class OperationQueue {
public:
    using CountObserver = std::function<void(int operationCount)>;

    OperationQueue() = default;
    ~OperationQueue(); // cancels everything and waits for running operations to return
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    void addOperation(std::shared_ptr<Operation> operation);
    void cancelAllOperations();

    // Queued and running operations, cancelled ones included until they return or are dropped.
    int operationCount() const;

    void setCountObserver(CountObserver observer);

    // Blocks until no operation is queued or running.
    void waitUntilAllOperationsAreFinished();

private:
    void startWorkersLocked();
    void workerLoop();
    void notifyCount(int count);

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::shared_ptr<Operation>> pending_;
    std::vector<std::shared_ptr<Operation>> running_;
    std::vector<std::thread> threads_;
    int maxConcurrent_ = 1;
    bool shuttingDown_ = false;
    std::shared_ptr<CountObserver> observer_;
};

} // namespace tessaly
