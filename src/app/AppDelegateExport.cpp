#include "app/TessalyAppDelegate.h"

#include "operations/ExportNaming.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/widgets/ApplicationMain.h"
#include "ui/ResultListController.h"
#include "ui/UserTexts.h"
#include "ui_LoadingSheet.h"

#include <QDialog>
#include <QDir>
#include <QMainWindow>
#include <QStandardPaths>
#include <QWindow>

namespace tessaly {

void TessalyAppDelegate::retrieveResources()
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

    if (!myCustomSheet_)
        loadLoadingSheet();
    progressview_->setRange(0, int(items.size()));
    progressview_->setValue(0);
    progressdesc_->setText(texts::itemsToExport(qint64(items.size())));
    if (!myCustomSheet_->isVisible())
        myCustomSheet_->open();

    // An earlier export still running goes on unobserved: it is neither cancelled nor waited for.
    stopObservingExportOperations();
    auto queue = std::make_shared<OperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    exportOperations_.store(queue);
    // Registered before the first operation is queued, so that no change of the count passes unseen.
    exportOperationsCount_ =
        queue->observeOperationCount([this, object = queue.get()](int) { observeValueForKeyPath(object); });
    exportBatch_ = std::make_shared<ExportBatch>(
        ExportBatch{queue, items, 0, destination, std::make_shared<ExportNames>(), false});
    queueExportItems(exportBatch_);
}

void TessalyAppDelegate::queueExportItems(const std::shared_ptr<ExportBatch> &batch)
{
    // Items are queued in table order, a few dozen per turn of the main loop, so that a large
    // export never holds the window; the rest follows in the next turn.
    constexpr size_t itemsPerTurn = 64;
    const size_t end = std::min(batch->items.size(), batch->queued + itemsPerTurn);
    for (; !batch->cancelled && batch->queued < end; ++batch->queued)
        batch->queue->addOperation(std::make_shared<ExportOperation>(
            ExportContext{weak_from_this(), batch->items[batch->queued], batch->destination, batch->names}));
    if (batch->cancelled || batch->queued == batch->items.size())
        return;
    MainQueue::post([weak = weak_from_this(), batch] {
        if (const auto self = weak.lock())
            self->queueExportItems(batch);
    });
}

void TessalyAppDelegate::cancelExport()
{
    if (exportBatch_)
        exportBatch_->cancelled = true;
    if (const auto queue = exportOperations_.load())
        queue->cancelAllOperations();
    stopObservingExportOperations();
    endExportSheet();
}

void TessalyAppDelegate::updateProgress()
{
    // One step waits on the main queue at most: it reads the count when it runs, so a step for every
    // item would only repaint the sheet with counts already passed.
    if (exportProgressPosted_.exchange(true))
        return;
    MainQueue::post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->exportProgressPosted_ = false;
            self->showExportProgress();
        }
    });
}

void TessalyAppDelegate::showExportProgress()
{
    // A step posted before the export display ended moves nothing on the closed sheet.
    if (!exportOperationsCount_.isActive())
        return;
    // Items not queued yet are still to export: the queue may run dry between two turns of queueing.
    const int remaining =
        exportOperations_.load()->operationCount() + int(exportBatch_->items.size() - exportBatch_->queued);
    progressview_->setValue(progressview_->maximum() - remaining);
    progressdesc_->setText(texts::itemsToExport(remaining));
    if (remaining == 0) {
        stopObservingExportOperations();
        endExportSheet();
    }
}

void TessalyAppDelegate::loadLoadingSheet()
{
    myCustomSheet_ = new QDialog(window_.get());
    Ui::LoadingSheet sheet;
    sheet.setupUi(myCustomSheet_);
    progressview_ = sheet.progressview;
    progressdesc_ = sheet.progressdesc;
    // The cancel button, the Escape key, closing the sheet and quitting all cancel the export.
    connect(myCustomSheet_, &QDialog::rejected, this, &TessalyAppDelegate::cancelExport);
    offerQuit(myCustomSheet_, window_.get());
}

void TessalyAppDelegate::stopObservingExportOperations()
{
    // A second removal does nothing, so the registration ends exactly once.
    exportOperationsCount_.remove();
}

void TessalyAppDelegate::endExportSheet()
{
    // Hidden rather than rejected: a rejection is the user's cancel.
    if (!myCustomSheet_)
        return;
    const bool sheetHadTheKeys = myCustomSheet_->isActiveWindow();
    myCustomSheet_->hide();
    // A window manager hands the focus to the sheet it saw mapped, and a short export hides the sheet
    // before that hand-over arrives: the platform window would then take the keys for a window shown
    // nowhere, and the main window would get none until it is activated again. Without its native
    // window the hidden sheet cannot be handed the focus; showing it again makes a new one.
    if (QWindow *native = myCustomSheet_->windowHandle())
        native->destroy();
    // Keys go back to the main window, also where no window manager hands the focus on; never taken
    // from another application when the export ends while the user works there.
    if (sheetHadTheKeys)
        window_->activateWindow();
}

} // namespace tessaly
