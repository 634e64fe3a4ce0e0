#include "platform/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly {

// What the queue object and its worker threads share; the last of them to let go frees it.
struct OperationQueue::State : std::enable_shared_from_this<State> {
    int countLocked() const { return int(pending.size() + running.size()); }
    bool idleLocked() const { return pending.empty() && running.empty() && finishing == 0; }

    void startWorkersLocked()
    {
        if (pending.empty())
            return;
        // Detached: a worker never needs to be joined, so no owner ever waits for one, and a worker
        // that happens to hold the last reference frees the state without joining itself.
        while (workers < maxConcurrent) {
            ++workers;
            std::thread([self = shared_from_this()] { self->workerLoop(); }).detach();
        }
    }

    void cancelAllLocked()
    {
        for (auto &operation : pending)
            operation->cancel();
        for (auto &operation : running)
            operation->cancel();
    }

    void waitUntilIdle()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return idleLocked(); });
    }

    void notifyCount(int count) { observers.notify(count); }

    void workerLoop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] {
                return (!pending.empty() && int(running.size()) < maxConcurrent) ||
                       (released && pending.empty());
            });
            if (pending.empty()) {
                --workers; // let go and emptied: nothing can be added any more
                return;
            }
            std::shared_ptr<Operation> operation = std::move(pending.front());
            pending.pop_front();
            if (!operation->isCancelled()) {
                running.push_back(operation);
                lock.unlock();
                operation->main();
                lock.lock();
                running.erase(std::find(running.begin(), running.end(), operation));
            }
            // Until the operation is freed and the observers are told, a waiter keeps waiting.
            ++finishing;
            const int count = countLocked();
            lock.unlock();
            operation.reset();
            notifyCount(count);
            lock.lock();
            --finishing;
            changed.notify_all();
        }
    }

    // Queues let go while they still had work; expired entries are dropped as new ones come.
    static std::mutex &releasedMutex()
    {
        static auto *mutex = new std::mutex; // outlives every static destructor
        return *mutex;
    }
    static std::vector<std::weak_ptr<State>> &releasedStates()
    {
        static auto *states = new std::vector<std::weak_ptr<State>>;
        return *states;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Operation>> pending;
    std::vector<std::shared_ptr<Operation>> running;
    int finishing = 0;
    int workers = 0;
    int maxConcurrent = 1;
    bool released = false;
    ObserverList<int> observers;
};

// ---- OperationQueue ----

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue()
{
    bool busy;
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        busy = !state_->idleLocked();
    }
    state_->changed.notify_all();
    if (!busy)
        return;
    std::lock_guard lock(State::releasedMutex());
    std::erase_if(State::releasedStates(), [](const std::weak_ptr<State> &state) { return state.expired(); });
    State::releasedStates().push_back(state_);
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->maxConcurrent = std::max(1, count);
        state_->startWorkersLocked();
    }
    state_->changed.notify_all();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    int count;
    {
        std::lock_guard lock(state_->mutex);
        state_->pending.push_back(std::move(operation));
        count = state_->countLocked();
        state_->startWorkersLocked();
    }
    state_->changed.notify_all();
    state_->notifyCount(count);
}

void OperationQueue::cancelAllOperations()
{
    std::lock_guard lock(state_->mutex);
    state_->cancelAllLocked();
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->countLocked();
}

OperationQueue::CountObservation OperationQueue::observeOperationCount(CountObserver observer)
{
    return state_->observers.add(std::move(observer));
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    state_->waitUntilIdle();
}

void OperationQueue::cancelAndWaitForReleasedQueues()
{
    std::vector<std::shared_ptr<State>> states;
    {
        std::lock_guard lock(State::releasedMutex());
        for (const std::weak_ptr<State> &weak : State::releasedStates())
            if (std::shared_ptr<State> state = weak.lock())
                states.push_back(std::move(state));
    }
    for (const auto &state : states) {
        std::lock_guard lock(state->mutex);
        state->cancelAllLocked();
    }
    for (const auto &state : states)
        state->waitUntilIdle();
}

} // namespace tessaly
