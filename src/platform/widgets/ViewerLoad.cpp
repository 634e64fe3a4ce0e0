#include "platform/widgets/ViewerLoad.h"

#include "platform/MainQueue.h"
#include "platform/Operation.h"
#include "platform/OperationQueue.h"

#include <QCoreApplication>

namespace tessaly {

namespace {

class LoadOperation : public Operation, public std::enable_shared_from_this<LoadOperation> {
public:
    LoadOperation(QObject *receiver, std::function<std::function<void()>(const CancelCheck &)> work)
        : receiver_(receiver), work_(std::move(work))
    {
    }

    void main() override
    {
        std::function<void()> show = work_([this] { return isCancelled(); });
        if (isCancelled())
            return;
        MainQueue::post([receiver = receiver_, weak = weak_from_this(), show = std::move(show)] {
            const auto self = weak.lock();
            // The viewer holds its load for as long as the value is wanted.
            if (receiver && self && !self->isCancelled() && !self->delivered_) {
                self->delivered_ = true;
                show();
            }
        });
    }

    bool delivered() const { return delivered_; }

private:
    QPointer<QObject> receiver_;
    std::function<std::function<void()>(const CancelCheck &)> work_;
    // Main thread only.
    bool delivered_ = false;
};

// Two at once: a load that cannot be interrupted (a decode already under way) holds up at most one
// of the newer ones. Never destroyed: it is emptied at quit, and a viewer may still let go of a load
// after static destruction has begun.
OperationQueue &loadQueue()
{
    static OperationQueue *queue = [] {
        auto *made = new OperationQueue;
        made->setMaxConcurrentOperationCount(2);
        // The workers use the application's facilities: they end before it does.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [made] {
            made->cancelAllOperations();
            made->waitUntilAllOperationsAreFinished();
        });
        return made;
    }();
    return *queue;
}

} // namespace

ViewerLoad::~ViewerLoad()
{
    cancel();
}

void ViewerLoad::cancel()
{
    if (operation_)
        operation_->cancel();
    operation_.reset();
}

bool ViewerLoad::isRunning() const
{
    return operation_ && !static_cast<const LoadOperation *>(operation_.get())->delivered();
}

void ViewerLoad::startErased(QObject *receiver, ErasedWork work)
{
    cancel();
    auto operation = std::make_shared<LoadOperation>(receiver, std::move(work));
    operation_ = operation;
    loadQueue().addOperation(std::move(operation));
}

} // namespace tessaly
