#include "app/TessalyAppDelegate.h"

#include "platform/MainQueue.h"
#include "platform/widgets/ProgressIndicator.h"
#include "platform/Workspace.h"
#include "ui/ResultListController.h"
#include "ui/UserTexts.h"

#include <QMainWindow>

namespace tessaly {

TessalyAppDelegate::TessalyAppDelegate(Outlets outlets)
    : window_(std::move(outlets.window)), tableView_(outlets.tableView), searchField_(outlets.searchField),
      imageView_(outlets.imageView), imageViewContainer_(outlets.imageViewContainer),
      statusBarProgressview_(outlets.statusBarProgressview),
      quickLookLoadingView_(outlets.quickLookLoadingView), results_(outlets.results), resultFeed_(results_),
      operations_(std::move(outlets.operations))
{
}

TessalyAppDelegate::~TessalyAppDelegate()
{
    // The count observers reach into this object from queue threads.
    operationsCount_.remove();
    exportOperationsCount_.remove();
    stopAllQueues();
}

void TessalyAppDelegate::stopAllQueues()
{
    // Every queue that the delegate holds belongs in this list.
    const std::shared_ptr<OperationQueue> queues[] = {operations_, exportOperations_.load(),
                                                      quickLookOperations_};
    for (const auto &queue : queues)
        if (queue)
            queue->cancelAllOperations();
    for (const auto &queue : queues)
        if (queue)
            queue->waitUntilAllOperationsAreFinished();
    OperationQueue::cancelAndWaitForReleasedQueues();
}

QString TessalyAppDelegate::itemsCountString() const
{
    return texts::itemsCount(qint64(results_->arrangedObjects().size()),
                             qint64(results_->selectionIndexes().size()));
}

void TessalyAppDelegate::observeValueForKeyPath(const QString &, const void *object)
{
    if (object == operations_.get()) {
        // Counts change on queue threads; the spinner reads the count when the step runs.
        MainQueue::post([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self)
                return;
            if (self->operations_->operationCount() > 0)
                self->statusBarProgressview_->startAnimation();
            else
                self->statusBarProgressview_->stopAnimation();
        });
    } else if (const auto exports = exportOperations_.load(); exports && object == exports.get()) {
        updateProgress();
    } else if (object == results_) {
        emit itemsCountStringChanged();
    }
}

void TessalyAppDelegate::showHelp()
{
    Workspace::openURL(QUrl(QStringLiteral(TESSALY_HELP_URL)));
}

void TessalyAppDelegate::traceSelection()
{
    // Kept as a target for a menu command; it has nothing to do.
}

} // namespace tessaly
