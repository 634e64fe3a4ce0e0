#pragma once

#include "app/CommandController.h"
#include "app/ExportController.h"
#include "app/PanelSourceController.h"
#include "app/SearchController.h"
#include "app/SidePreviewController.h"
#include "operations/ExportOperation.h"
#include "platform/widgets/ApplicationMain.h"
#include "platform/widgets/EventMonitor.h"
#include "platform/widgets/PreviewPanel.h"
#include "platform/OperationQueue.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QKeyEvent;
class QLineEdit;
class QMainWindow;
class QTableView;

namespace tessaly {

class ImageView;
class ProgressIndicator;
class ResultListController;

// The controller of the main window as the menus, the operations and the preview panel know it: the
// launch set-up, help, and the entries that they call, forwarded to one controller per concern (the
// search run, the selection commands, the side preview, the export, the preview panel's source),
// which it owns. The main interface makes it together with the window, which it owns; it is always
// held by a std::shared_ptr.
// Threads: main thread, except observeValueForKeyPath(), which may be called on any thread.
class TessalyAppDelegate : public QObject,
                           public ApplicationDelegate,
                           public RequestOperationDelegate,
                           public DeleteOperationDelegate,
                           public ExportOperationDelegate,
                           public QuickLookOperationDelegate,
                           public PreviewPanelController,
                           public PreviewPanelDataSource,
                           public PreviewPanelDelegate,
                           public std::enable_shared_from_this<TessalyAppDelegate> {
    Q_OBJECT
public:
    // What the main interface connects to the delegate.
    struct Outlets {
        std::unique_ptr<QMainWindow> window;
        QTableView *tableView = nullptr;
        QLineEdit *searchField = nullptr;
        ImageView *imageView = nullptr;
        ProgressIndicator *statusBarProgressview = nullptr;
        ProgressIndicator *quickLookLoadingView = nullptr;
        ResultListController *results = nullptr;
        std::shared_ptr<OperationQueue> operations;
    };

    explicit TessalyAppDelegate(Outlets outlets);
    ~TessalyAppDelegate() override;

    // Launch.
    void applicationDidFinishLaunching() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override;
    void applicationWillTerminate() override;

    // Search runs.
    void performSearch();
    void refreshResults();
    void controlTextDidChange();
    void addResults(const ResultBatch &batch) override;
    void showDatabaseError(qint32 code) override;
    void openPromptToPrivacySettings();
    void openPrivacySettings();
    QString itemsCountString() const;
    // The one entry for change notices, told apart by the object that changed.
    void observeValueForKeyPath(const void *object);

    // Side preview.
    void tableViewSelectionDidChange();
    void updateQuickLookImage();
    void setQuickLookImage(const QImage &image);
    void setQuickLookImage(const QuickLookPicture &picture) override;

    // Commands.
    void showHelp();
    void traceSelection();
    // Whether the commands that act on the selection (copy, delete, export) are enabled.
    bool validateMenuItem() const;
    // The selected items' URLs on the clipboard.
    void copy();
    // The standard delete command ("delete" being a keyword): asks, then deletes the selection.
    void del();
    void deleteResources();
    void didConfirmDeleteResources();
    void didDeleteResources(const DeletionReport &report) override;

    // Export of the selection into the Downloads folder, with its progress sheet.
    void retrieveResources();
    void cancelExport();
    void updateProgress() override;

    // The preview panel: the space bar in the main window, the View menu, the selected items shown
    // one at a time with only the one shown locked, and where each one's row is.
    QKeyEvent *keyDown(QKeyEvent *event, QWidget *eventWindow);
    void togglePreviewPanel();
    bool acceptsPreviewPanelControl(PreviewPanel *panel) override;
    void beginPreviewPanelControl(PreviewPanel *panel) override;
    void endPreviewPanelControl(PreviewPanel *panel) override;
    qsizetype numberOfPreviewItemsInPreviewPanel(PreviewPanel *panel) override;
    std::shared_ptr<PreviewItem> previewItemAtIndex(PreviewPanel *panel, qsizetype index) override;
    bool handleEvent(PreviewPanel *panel, QKeyEvent *event) override;
    QRect sourceFrameOnScreenForPreviewItem(PreviewPanel *panel, const PreviewItem *item) override;
    QIcon transitionImageForPreviewItem(PreviewPanel *panel, const PreviewItem *item,
                                        QRect *contentRect) override;

    // The controllers of the concerns that this face forwards to.
    SearchController &searchController() const { return *searchController_; }
    CommandController &commandController() const { return *commandController_; }
    SidePreviewController &sidePreviewController() const { return *sidePreviewController_; }
    ExportController &exportController() const { return *exportController_; }
    PanelSourceController &panelSourceController() const { return *panelSourceController_; }

    QMainWindow *window() const { return window_.get(); }

signals:
    void itemsCountStringChanged();

private:
    // Cancels the operations of every queue and waits for them to return: no worker outlives the
    // delegate or reaches the application object at the end.
    void stopAllQueues();

    // Made before the window is taken over and gone after it: its children reach them while it
    // closes.
    std::shared_ptr<SearchController> searchController_;
    std::shared_ptr<CommandController> commandController_;
    std::unique_ptr<SidePreviewController> sidePreviewController_;
    std::shared_ptr<ExportController> exportController_;
    std::unique_ptr<PanelSourceController> panelSourceController_;
    std::unique_ptr<QMainWindow> window_;
    QTableView *tableView_;
    ResultListController *results_;
    std::unique_ptr<EventMonitor> eventMonitor_;
    OperationQueue::CountObservation operationsCount_;
};

} // namespace tessaly
