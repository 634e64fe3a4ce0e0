#pragma once

#include "cache/CacheItemInterface.h"

#include <QIcon>
#include <QRect>

#include <memory>
#include <vector>

class QKeyEvent;
class QMainWindow;
class QTableView;
class QWidget;

namespace tessaly {

class PreviewItem;
class PreviewPanel;
class ResultListController;

// What the preview panel is shown and asked while the main window controls it: the space bar that
// opens and closes it, the selected items one at a time with only the one shown locked, the keys it
// passes on, and where each item's row is on screen.
// Threads: main thread.
class PanelSourceController {
public:
    PanelSourceController(QMainWindow *window, QTableView *tableView, ResultListController *results);

    // The space bar in the main window toggles the panel; any other key goes on (the event returned).
    QKeyEvent *keyDown(QKeyEvent *event, QWidget *eventWindow);
    static void togglePreviewPanel();

    void beginControl(PreviewPanel *panel);
    void endControl();
    qsizetype numberOfItems() const;
    // Locks the item at index, after releasing the one asked for before; none outside the selection.
    std::shared_ptr<PreviewItem> itemAtIndex(qsizetype index);
    // Unlocks and forgets the items locked for the panel.
    void releaseItems();
    // A key the panel does not use, handled as the main window would.
    bool handleEvent(QKeyEvent *event);
    QRect sourceFrameOnScreen(const PreviewItem *item) const;
    static QIcon transitionImage(const PreviewItem *item);

    // The panel while the window controls it.
    PreviewPanel *panel() const { return panel_; }
    // The items locked for the panel: at most the one it asked for last.
    const std::vector<CacheItemPtr> &items() const { return items_; }

private:
    QMainWindow *window_;
    QTableView *tableView_;
    ResultListController *results_;
    PreviewPanel *panel_ = nullptr;
    std::vector<CacheItemPtr> items_;
};

} // namespace tessaly
