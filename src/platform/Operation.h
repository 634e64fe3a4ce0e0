#pragma once

#include <atomic>

namespace tessaly {

// A unit of background work run once by an OperationQueue.
// Threads: main() runs on a queue thread; cancel() and isCancelled() may be called from any thread.
class Operation {
public:
    virtual ~Operation() = default;

    virtual void main() = 0;

    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cancelled_{false};
};

} // namespace tessaly
