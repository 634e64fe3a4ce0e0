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

    tableView_->sortByColumn(ResultTableModel::DateColumn, Qt::DescendingOrder);

    connect(results_, &ResultListController::arrangedObjectsChanged, this,
            [this] { observeValueForKeyPath(QStringLiteral("arrangedObjects"), results_); });
    connect(results_, &ResultListController::selectionIndexesChanged, this,
            [this] { observeValueForKeyPath(QStringLiteral("selectionIndexes"), results_); });

    // No backdrop view goes behind the side preview: this platform offers no visual-effect view.

    connect(imageView_, &ImageView::frameChanged, this, &TessalyAppDelegate::updateQuickLookImage);

    operations_->setMaxConcurrentOperationCount(2);
    operationsCount_ = operations_->observeOperationCount(
        [this](int) { observeValueForKeyPath(QStringLiteral("operationCount"), operations_.get()); });
    if (quickLookOperations_)
        quickLookOperations_->setMaxConcurrentOperationCount(1);

    // Preview files of an earlier run belong to no item now.
    PreviewLock::removeLeftoverPreviewFiles();

    previewItems_ = {};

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
