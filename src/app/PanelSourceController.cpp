#include "app/PanelSourceController.h"

#include "platform/widgets/IconProvider.h"
#include "platform/widgets/PreviewPanel.h"
#include "ui/ResultListController.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTableView>

namespace tessaly {

PanelSourceController::PanelSourceController(QMainWindow *window, QTableView *tableView,
                                             ResultListController *results)
    : window_(window), tableView_(tableView), results_(results)
{
}

QKeyEvent *PanelSourceController::keyDown(QKeyEvent *event, QWidget *eventWindow)
{
    // Whatever modifiers are held, and before the focused widget sees it: no blank reaches the
    // search field.
    if (eventWindow == window_ && event->key() == Qt::Key_Space) {
        togglePreviewPanel();
        return nullptr;
    }
    return event;
}

void PanelSourceController::togglePreviewPanel()
{
    if (PreviewPanel::sharedPreviewPanelExists() && PreviewPanel::sharedPreviewPanel()->isVisible())
        PreviewPanel::sharedPreviewPanel()->orderOut();
    else
        PreviewPanel::sharedPreviewPanel()->makeKeyAndOrderFront();
}

void PanelSourceController::beginControl(PreviewPanel *panel)
{
    panel_ = panel;
}

void PanelSourceController::endControl()
{
    panel_ = nullptr;
    releaseItems();
}

void PanelSourceController::releaseItems()
{
    for (const CacheItemPtr &item : items_)
        item->unlockPreview();
    items_.clear();
}

qsizetype PanelSourceController::numberOfItems() const
{
    return qsizetype(results_->selectionIndexes().size());
}

std::shared_ptr<PreviewItem> PanelSourceController::itemAtIndex(qsizetype index)
{
    // Unlocked first, so that asking for the item shown writes its file anew.
    releaseItems();
    const std::vector<CacheItemPtr> selected = results_->selectedObjects();
    if (index < 0 || index >= qsizetype(selected.size()))
        return nullptr;
    const CacheItemPtr &item = selected[size_t(index)];
    item->lockPreview();
    items_.push_back(item);
    return item;
}

bool PanelSourceController::handleEvent(QKeyEvent *event)
{
    // Quit's key works while the panel has the keys, as from the main window: a key sent on to a
    // widget never reaches the window's shortcuts.
    auto *quit = window_->findChild<QAction *>(QStringLiteral("quitAction"));
    if (quit && quit->isEnabled() && quit->shortcuts().contains(QKeySequence(event->keyCombination()))) {
        QMetaObject::invokeMethod(quit, &QAction::trigger, Qt::QueuedConnection);
        return true;
    }
    // As the window would pass a key on: to the widget that has its focus.
    QWidget *receiver = window_->focusWidget() ? window_->focusWidget() : window_;
    QCoreApplication::sendEvent(receiver, event);
    return true;
}

QRect PanelSourceController::sourceFrameOnScreen(const PreviewItem *item) const
{
    if (!tableView_ || !window_)
        return {};
    const std::vector<CacheItemPtr> &rows = results_->arrangedObjects();
    const auto found = std::find_if(rows.begin(), rows.end(), [item](const CacheItemPtr &row) {
        return static_cast<const PreviewItem *>(row.get()) == item;
    });
    if (found == rows.end())
        return {};
    const int row = int(found - rows.begin());
    const int firstColumn = tableView_->horizontalHeader()->logicalIndex(0);
    const QRect cell = tableView_->visualRect(tableView_->model()->index(row, firstColumn));
    if (!cell.intersects(tableView_->viewport()->rect()))
        return {};
    const QRect inWindow(tableView_->viewport()->mapTo(window_, cell.topLeft()), cell.size());
    return QRect(window_->mapToGlobal(inWindow.topLeft()), inWindow.size());
}

QIcon PanelSourceController::transitionImage(const PreviewItem *item)
{
    const auto *cacheItem = dynamic_cast<const CacheItemInterface *>(item);
    return cacheItem ? IconProvider::iconForFileType(cacheItem->iconExtension()) : QIcon();
}

} // namespace tessaly
