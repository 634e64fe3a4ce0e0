#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace tessaly {

class Operation;

// True once the work that asks has been cancelled: loops ask between steps.
using CancelCheck = std::function<bool()>;

// One piece of a viewer's reading or decoding, run on the preview window's worker queue. The value
// it makes is handed to the main thread and given to done, unless the load was cancelled or
// restarted in the meantime, or the receiver is gone: a late value is dropped, never shown.
// At quit every load is cancelled and waited for before the application object goes.
// Threads: main thread; the work runs on a worker and gets only what it was given by value.
class ViewerLoad {
public:
    ViewerLoad() = default;
    ~ViewerLoad();
    ViewerLoad(const ViewerLoad &) = delete;
    ViewerLoad &operator=(const ViewerLoad &) = delete;

    // Cancels what runs and starts work; done runs on the main thread with its value.
    template <typename Value>
    void start(QObject *receiver, std::function<Value(const CancelCheck &)> work,
               std::function<void(Value)> done)
    {
        startErased(receiver,
                    [work = std::move(work),
                     done = std::move(done)](const CancelCheck &cancelled) -> std::function<void()> {
                        auto value = std::make_shared<Value>(work(cancelled));
                        return [done, value] { done(std::move(*value)); };
                    });
    }
    void cancel();
    // Started, and its value not yet handed over.
    bool isRunning() const;

private:
    // The work returns what the main thread is to run.
    using ErasedWork = std::function<std::function<void()>(const CancelCheck &)>;
    void startErased(QObject *receiver, ErasedWork work);

    std::shared_ptr<Operation> operation_;
};

} // namespace tessaly
