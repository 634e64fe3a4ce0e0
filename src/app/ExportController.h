#pragma once

#include "operations/ExportOperation.h"
#include "platform/OperationQueue.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QLabel;
class QMainWindow;
class QProgressBar;

namespace tessaly {

class ResultListController;

// The export of the selection into the Downloads folder: a queue of its own for each export, the
// items queued a few dozen per turn of the main loop, the progress sheet with its bar and text, and
// the cancel.
// Threads: main thread, except queue() and updateProgress(), which may be called on any thread.
class ExportController : public std::enable_shared_from_this<ExportController> {
public:
    // Where the count notices of each export queue go, with the queue as the object that changed;
    // from the queue's threads.
    using CountChanged = std::function<void(const void *object)>;

    ExportController(QMainWindow *window, ResultListController *results, CountChanged countChanged);

    // Exports the selection; its operations report to target.
    void retrieveResources(const OperationTarget<ExportOperationDelegate> &target);
    void cancel();
    // Moves the sheet on to the queue's count, in a step posted to the main thread.
    void updateProgress();
    // Removes the registration for the export queue's count, when there is one.
    void stopObservingQueue();

    // The current export's queue; none before the first export.
    std::shared_ptr<OperationQueue> queue() const { return queue_.load(); }
    // The sheet and its bar and text; none before the first export loads them.
    QDialog *sheet() const { return sheet_; }
    QProgressBar *progressBar() const { return progressBar_; }
    QLabel *progressText() const { return progressText_; }

private:
    // The items of one export and how far they are queued.
    struct Batch {
        std::shared_ptr<OperationQueue> queue;
        std::vector<CacheItemPtr> items;
        size_t queued = 0;
        QString destination;
        std::shared_ptr<ExportNames> names;
        OperationTarget<ExportOperationDelegate> target;
        // Set by the cancel: the items not queued yet never are.
        bool cancelled = false;
    };

    void queueItems(const std::shared_ptr<Batch> &batch);
    void loadSheet();
    void showProgress();
    void endSheet();

    QMainWindow *window_;
    ResultListController *results_;
    CountChanged countChanged_;
    QDialog *sheet_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QLabel *progressText_ = nullptr;
    // Compared with the queue of each count notice, on the thread that delivers it.
    std::atomic<std::shared_ptr<OperationQueue>> queue_;
    // At most one, always for the current queue; made and removed on the main thread.
    OperationQueue::CountObservation queueCount_;
    // The current export's items; none before the first export.
    std::shared_ptr<Batch> batch_;
    // Whether a progress step is on its way to the main thread.
    std::atomic<bool> progressPosted_ = false;
};

} // namespace tessaly
