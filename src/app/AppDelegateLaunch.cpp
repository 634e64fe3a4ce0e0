#include "app/TessalyAppDelegate.h"

#include "cache/PreviewLock.h"
#include "platform/Analytics.h"
#include "platform/MainQueue.h"
#include "platform/RenderService.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/ImageView.h"
#include "ui/ResultListController.h"
#include "ui/ResultTableModel.h"

#include <QTableView>

namespace tessaly {

void TessalyAppDelegate::applicationDidFinishLaunching()
{
    UserDefaults::standardUserDefaults().registerDefaults(
        {{QStringLiteral("NSApplicationCrashOnExceptions"), true}});

    Analytics::start(QStringLiteral(TESSALY_APP_SECRET),
                     {Analytics::Service::UsageAnalytics, Analytics::Service::CrashReports});

    // The search id is 0 from the start; a run begun before this point keeps its id, so that a late
    // batch of it is never taken for a later run's.

    tableView_->sortByColumn(ResultTableModel::DateColumn, Qt::DescendingOrder);

    connect(results_, &ResultListController::arrangedObjectsChanged, this,
            [this] { observeValueForKeyPath(results_); });
    connect(results_, &ResultListController::selectionIndexesChanged, this,
            [this] { observeValueForKeyPath(results_); });

    // No backdrop view goes behind the side preview: this platform offers no visual-effect view.

    connect(sidePreviewController_->imageView(), &ImageView::frameChanged, this,
            &TessalyAppDelegate::updateQuickLookImage);

    OperationQueue &operations = *searchController_->operations();
    operations.setMaxConcurrentOperationCount(2);
    operationsCount_ = operations.observeOperationCount(
        [this, object = &operations](int) { observeValueForKeyPath(object); });
    if (const auto &quickLookOperations = sidePreviewController_->queue())
        quickLookOperations->setMaxConcurrentOperationCount(1);

    // Preview files of an earlier run belong to no item now.
    PreviewLock::removeLeftoverPreviewFiles();

    panelSourceController_->releaseItems();

    MainQueue::post([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->performSearch();
    });

    eventMonitor_ = EventMonitor::addLocalMonitorForKeyDownEvents(
        [this](QKeyEvent *event, QWidget *eventWindow) { return keyDown(event, eventWindow); });
}

bool TessalyAppDelegate::applicationShouldTerminateAfterLastWindowClosed()
{
    return true;
}

void TessalyAppDelegate::applicationWillTerminate()
{
    RenderService::killAll();
    stopAllQueues();
}

} // namespace tessaly
