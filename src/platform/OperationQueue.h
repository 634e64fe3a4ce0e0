#pragma once

#include "platform/ObserverList.h"
#include "platform/Operation.h"

#include <functional>
#include <memory>

namespace tessaly {

// Runs queued operations on its own threads, at most maxConcurrentOperationCount at once, in the
// order they were added. A queued operation cancelled before it starts is dropped without running.
//
// Destroying the queue object only lets it go: nothing is cancelled and the destroying thread does
// not wait. What was queued still runs, and the queue's threads end on their own once it is empty;
// they own what they need, so the last owner may be any thread, a worker included. Whoever must
// know that the work is over cancels and waits first (the application does so at shut-down).
// Threads: every member may be called from any thread. Count observers are called on the thread
// that changed the count (the adding thread, or a worker thread when an operation ends) with the
// count after that change; notices from different threads may arrive in either order, so an
// observer that needs the present count reads operationCount().
class OperationQueue {
    struct State;

public:
    using CountObserver = std::function<void(int operationCount)>;

    // One registration for count changes; it ends when removed or destroyed, exactly once.
    // Threads: any; the observer may remove its own registration from within a call.
    using CountObservation = ObserverList<int>::Observation;

    OperationQueue();
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    void setMaxConcurrentOperationCount(int count);

    void addOperation(std::shared_ptr<Operation> operation);
    void cancelAllOperations();

    // Queued and running operations, cancelled ones included until they return or are dropped.
    int operationCount() const;

    [[nodiscard]] CountObservation observeOperationCount(CountObserver observer);

    // Blocks until no operation is queued or running and the workers have let go of every ended
    // operation and told the observers. Never from one of the queue's own operations.
    void waitUntilAllOperationsAreFinished();

    // Cancels the operations of every queue that was let go while it still had work, and waits
    // for them as above; the application calls it at shut-down.
    static void cancelAndWaitForReleasedQueues();

private:
    std::shared_ptr<State> state_;
};

} // namespace tessaly
