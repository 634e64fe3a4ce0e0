#include "app/ExportController.h"

#include "operations/ExportNaming.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/widgets/ApplicationMain.h"
#include "ui/ResultListController.h"
#include "ui/UserTexts.h"
#include "ui_LoadingSheet.h"

#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QMainWindow>
#include <QProgressBar>
#include <QStandardPaths>
#include <QWindow>

namespace tessaly {

ExportController::ExportController(QMainWindow *window, ResultListController *results,
                                   CountChanged countChanged)
    : window_(window), results_(results), countChanged_(std::move(countChanged))
{
}

void ExportController::retrieveResources(const OperationTarget<ExportOperationDelegate> &target)
{
    const std::vector<CacheItemPtr> items = results_->selectedObjects();
    if (items.empty())
        return;

    QString destination = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (items.size() >= 2) {
        destination = ExportNaming::freeFolderPath(destination);
        // A folder that could not be made is no finished download; its items then fail one by one.
        if (QDir().mkpath(destination))
            NotificationCenter::defaultCenter().post(kDownloadFileFinished, destination);
    }

    if (!sheet_)
        loadSheet();
    progressBar_->setRange(0, int(items.size()));
    progressBar_->setValue(0);
    progressText_->setText(texts::itemsToExport(qint64(items.size())));
    if (!sheet_->isVisible())
        sheet_->open();

    // An earlier export still running goes on unobserved: it is neither cancelled nor waited for.
    stopObservingQueue();
    auto queue = std::make_shared<OperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    queue_.store(queue);
    // Registered before the first operation is queued, so that no change of the count passes unseen.
    queueCount_ = queue->observeOperationCount(
        [countChanged = countChanged_, object = queue.get()](int) { countChanged(object); });
    batch_ = std::make_shared<Batch>(
        Batch{queue, items, 0, destination, std::make_shared<ExportNames>(), target, false});
    queueItems(batch_);
}

void ExportController::queueItems(const std::shared_ptr<Batch> &batch)
{
    // Items are queued in table order, a few dozen per turn of the main loop, so that a large
    // export never holds the window; the rest follows in the next turn.
    constexpr size_t itemsPerTurn = 64;
    const size_t end = std::min(batch->items.size(), batch->queued + itemsPerTurn);
    for (; !batch->cancelled && batch->queued < end; ++batch->queued)
        batch->queue->addOperation(std::make_shared<ExportOperation>(
            ExportContext{batch->target, batch->items[batch->queued], batch->destination, batch->names}));
    if (batch->cancelled || batch->queued == batch->items.size())
        return;
    MainQueue::post([weak = weak_from_this(), batch] {
        if (const auto self = weak.lock())
            self->queueItems(batch);
    });
}

void ExportController::cancel()
{
    if (batch_)
        batch_->cancelled = true;
    if (const auto queue = queue_.load())
        queue->cancelAllOperations();
    stopObservingQueue();
    endSheet();
}

void ExportController::updateProgress()
{
    // One step waits on the main queue at most: it reads the count when it runs, so a step for every
    // item would only repaint the sheet with counts already passed.
    if (progressPosted_.exchange(true))
        return;
    MainQueue::post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->progressPosted_ = false;
            self->showProgress();
        }
    });
}

void ExportController::showProgress()
{
    // A step posted before the export display ended moves nothing on the closed sheet.
    if (!queueCount_.isActive())
        return;
    // Items not queued yet are still to export: the queue may run dry between two turns of queueing.
    const int remaining = queue_.load()->operationCount() + int(batch_->items.size() - batch_->queued);
    progressBar_->setValue(progressBar_->maximum() - remaining);
    progressText_->setText(texts::itemsToExport(remaining));
    if (remaining == 0) {
        stopObservingQueue();
        endSheet();
    }
}

void ExportController::loadSheet()
{
    sheet_ = new QDialog(window_);
    Ui::LoadingSheet sheet;
    sheet.setupUi(sheet_);
    progressBar_ = sheet.progressview;
    progressText_ = sheet.progressdesc;
    // The cancel button, the Escape key, closing the sheet and quitting all cancel the export.
    QObject::connect(sheet_, &QDialog::rejected, sheet_, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->cancel();
    });
    offerQuit(sheet_, window_);
}

void ExportController::stopObservingQueue()
{
    // A second removal does nothing, so the registration ends exactly once.
    queueCount_.remove();
}

void ExportController::endSheet()
{
    // Hidden rather than rejected: a rejection is the user's cancel.
    if (!sheet_)
        return;
    const bool sheetHadTheKeys = sheet_->isActiveWindow();
    sheet_->hide();
    // A window manager hands the focus to the sheet it saw mapped, and a short export hides the sheet
    // before that hand-over arrives: the platform window would then take the keys for a window shown
    // nowhere, and the main window would get none until it is activated again. Without its native
    // window the hidden sheet cannot be handed the focus; showing it again makes a new one.
    if (QWindow *native = sheet_->windowHandle())
        native->destroy();
    // Keys go back to the main window, also where no window manager hands the focus on; never taken
    // from another application when the export ends while the user works there.
    if (sheetHadTheKeys)
        window_->activateWindow();
}

} // namespace tessaly
