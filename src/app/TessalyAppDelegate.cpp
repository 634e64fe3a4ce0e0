/*
 * Forwards the delegate's entries to the controllers it builds from the outlets and then owns.
 * Most methods are single calls. The ones with logic are the constructor, whose member order
 * decides what exists when; the destructor and stopAllQueues, which shut every queue down before
 * the members go; and observeValueForKeyPath, which routes change notices by the address of the
 * object that changed. Calls that start operations hand over weak_from_this(), so the operations
 * report back through a weak reference.
 */
#include "app/TessalyAppDelegate.h"

#include "platform/Workspace.h"

#include <QMainWindow>

namespace tessaly {

// Members start in declaration order, not in this list's order. commandController_ needs
// *searchController_ to exist first, and every controller takes outlets.window.get() before
// window_, which is declared later, moves the window out of the outlets.
TessalyAppDelegate::TessalyAppDelegate(Outlets outlets)
    : searchController_(std::make_shared<SearchController>(outlets.window.get(), outlets.searchField,
                                                           outlets.statusBarProgressview, outlets.results,
                                                           std::move(outlets.operations))),
      commandController_(std::make_shared<CommandController>(outlets.window.get(), *searchController_)),
      sidePreviewController_(std::make_unique<SidePreviewController>(
          outlets.imageView, outlets.quickLookLoadingView, outlets.results)),
      exportController_(
          std::make_shared<ExportController>(outlets.window.get(), outlets.results,
                                             [this](const void *object) { observeValueForKeyPath(object); })),
      panelSourceController_(
          std::make_unique<PanelSourceController>(outlets.window.get(), outlets.tableView, outlets.results)),
      window_(std::move(outlets.window)), tableView_(outlets.tableView), results_(outlets.results)
{
}

TessalyAppDelegate::~TessalyAppDelegate()
{
    // The count observers reach into this object from queue threads.
    operationsCount_.remove();
    // Observation of the export queue ends before its operations are cancelled and waited for.
    exportController_->stopObservingQueue();
    stopAllQueues();
}

void TessalyAppDelegate::stopAllQueues()
{
    // Every queue that the delegate and its controllers hold belongs in this list.
    const std::shared_ptr<OperationQueue> queues[] = {
        searchController_->operations(), exportController_->queue(), sidePreviewController_->queue()};
    // All queues are cancelled before any is waited for, so they wind down together rather than
    // one after another. The side preview queue stays null until the first preview request with an
    // item, hence the null tests.
    for (const auto &queue : queues)
        if (queue)
            queue->cancelAllOperations();
    for (const auto &queue : queues)
        if (queue)
            queue->waitUntilAllOperationsAreFinished();
    // This class-wide step comes last, after every held queue has finished.
    OperationQueue::cancelAndWaitForReleasedQueues();
}

void TessalyAppDelegate::observeValueForKeyPath(const void *object)
{
    // Notices can arrive on queue threads, and the search branch moves to the main thread inside
    // operationCountChanged. The export queue may not exist yet, so it is tested for null before
    // its address is compared. Any other object is ignored.
    if (object == searchController_->operations().get()) {
        searchController_->operationCountChanged();
    } else if (const auto exports = exportController_->queue(); exports && object == exports.get()) {
        updateProgress();
    } else if (object == results_) {
        emit itemsCountStringChanged();
    }
}

// Search runs.

void TessalyAppDelegate::performSearch()
{
    // weak_from_this() is empty unless a std::shared_ptr owns the delegate, which the class
    // requires.
    searchController_->performSearch(weak_from_this());
}

void TessalyAppDelegate::refreshResults()
{
    // A refresh is simply a new run with the field's current text and filter.
    performSearch();
}

void TessalyAppDelegate::controlTextDidChange()
{
    // Every edit starts a new run, which cancels the one in progress.
    performSearch();
}

void TessalyAppDelegate::addResults(const ResultBatch &batch)
{
    searchController_->addResults(batch);
}

void TessalyAppDelegate::showDatabaseError(qint32 code)
{
    searchController_->showDatabaseError(code);
}

void TessalyAppDelegate::openPromptToPrivacySettings()
{
    searchController_->openPromptToPrivacySettings();
}

void TessalyAppDelegate::openPrivacySettings()
{
    SearchController::openPrivacySettings();
}

QString TessalyAppDelegate::itemsCountString() const
{
    return searchController_->itemsCountString();
}

// Side preview.

void TessalyAppDelegate::tableViewSelectionDidChange()
{
    // The side preview follows the selection first, and the panel reloads only while it is shown.
    updateQuickLookImage();
    // Only a panel that exists is asked: a selection change never makes one.
    if (PreviewPanel::sharedPreviewPanelExists() && PreviewPanel::sharedPreviewPanel()->isVisible())
        PreviewPanel::sharedPreviewPanel()->reloadData();
}

void TessalyAppDelegate::updateQuickLookImage()
{
    sidePreviewController_->update(weak_from_this());
}

void TessalyAppDelegate::setQuickLookImage(const QImage &image)
{
    sidePreviewController_->setImage(image);
}

void TessalyAppDelegate::setQuickLookImage(const QuickLookPicture &picture)
{
    sidePreviewController_->setPicture(picture);
}

// Commands.

void TessalyAppDelegate::showHelp()
{
    Workspace::openURL(QUrl(QStringLiteral(TESSALY_HELP_URL)));
}

void TessalyAppDelegate::traceSelection()
{
    // Kept as a target for a menu command; it has nothing to do.
}

bool TessalyAppDelegate::validateMenuItem() const
{
    return commandController_->validateMenuItem();
}

void TessalyAppDelegate::copy()
{
    commandController_->copy();
}

void TessalyAppDelegate::del()
{
    // Delete goes through the confirming path, and the deletion itself follows in
    // didConfirmDeleteResources.
    deleteResources();
}

void TessalyAppDelegate::deleteResources()
{
    commandController_->deleteResources(weak_from_this());
}

void TessalyAppDelegate::didConfirmDeleteResources()
{
    commandController_->didConfirmDeleteResources(weak_from_this());
}

void TessalyAppDelegate::didDeleteResources(const DeletionReport &report)
{
    commandController_->didDeleteResources(report);
}

// Export.

void TessalyAppDelegate::retrieveResources()
{
    exportController_->retrieveResources(weak_from_this());
}

void TessalyAppDelegate::cancelExport()
{
    exportController_->cancel();
}

void TessalyAppDelegate::updateProgress()
{
    exportController_->updateProgress();
}

// The preview panel.

QKeyEvent *TessalyAppDelegate::keyDown(QKeyEvent *event, QWidget *eventWindow)
{
    return panelSourceController_->keyDown(event, eventWindow);
}

void TessalyAppDelegate::togglePreviewPanel()
{
    PanelSourceController::togglePreviewPanel();
}

bool TessalyAppDelegate::acceptsPreviewPanelControl(PreviewPanel *)
{
    return true;
}

void TessalyAppDelegate::beginPreviewPanelControl(PreviewPanel *panel)
{
    // The panel controller is set up before the panel is given this delegate, through weak
    // references, as its delegate and data source.
    panelSourceController_->beginControl(panel);
    panel->setDelegate(weak_from_this());
    panel->setDataSource(weak_from_this());
}

void TessalyAppDelegate::endPreviewPanelControl(PreviewPanel *)
{
    panelSourceController_->endControl();
}

qsizetype TessalyAppDelegate::numberOfPreviewItemsInPreviewPanel(PreviewPanel *)
{
    return panelSourceController_->numberOfItems();
}

std::shared_ptr<PreviewItem> TessalyAppDelegate::previewItemAtIndex(PreviewPanel *, qsizetype index)
{
    return panelSourceController_->itemAtIndex(index);
}

bool TessalyAppDelegate::handleEvent(PreviewPanel *, QKeyEvent *event)
{
    return panelSourceController_->handleEvent(event);
}

QRect TessalyAppDelegate::sourceFrameOnScreenForPreviewItem(PreviewPanel *, const PreviewItem *item)
{
    return panelSourceController_->sourceFrameOnScreen(item);
}

QIcon TessalyAppDelegate::transitionImageForPreviewItem(PreviewPanel *, const PreviewItem *item, QRect *)
{
    return PanelSourceController::transitionImage(item);
}

} // namespace tessaly
