#pragma once

#include "platform/MainQueue.h"

#include <memory>
#include <utility>

namespace tessaly {

// The controller that an operation reports to, held weakly: an operation never keeps its
// controller alive, and a report that reaches the main thread after the controller has gone does
// nothing. Every operation's request carries one.
// Threads: set on the main thread with the request; post() from any thread; the call runs on the
// main thread.
template <typename Delegate> class OperationTarget {
public:
    OperationTarget() = default;
    template <typename Derived>
    OperationTarget(std::weak_ptr<Derived> delegate) : delegate_(std::move(delegate))
    {
    }
    template <typename Derived>
    OperationTarget(const std::shared_ptr<Derived> &delegate) : delegate_(delegate)
    {
    }

    // Posts call(delegate) to the main queue; call must be copyable.
    template <typename Call> void post(Call call) const
    {
        MainQueue::post([delegate = delegate_, call = std::move(call)] {
            if (const std::shared_ptr<Delegate> strong = delegate.lock())
                call(*strong);
        });
    }

private:
    std::weak_ptr<Delegate> delegate_;
};

} // namespace tessaly
