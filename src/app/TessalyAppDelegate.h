#pragma once

#include "cache/CacheItemInterface.h"
#include "operations/DeleteOperation.h"
#include "operations/ExportOperation.h"
#include "operations/QuickLookOperation.h"
#include "operations/SearchTypes.h"
#include "platform/widgets/ApplicationMain.h"
#include "platform/widgets/EventMonitor.h"
#include "platform/widgets/PreviewPanel.h"
#include "platform/OperationQueue.h"
#include "ui/ResultFeed.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QLineEdit;
class QMainWindow;
class QTableView;

namespace tessaly {

class ImageView;
class ProgressIndicator;
class ResultListController;

// The controller of the main window: the launch set-up, search runs and their results, the item
// count, the database and permission alerts, help, the copy, delete and export commands, and the
// preview panel. The main interface makes it together with the window, which it owns; it is always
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
        QWidget *imageViewContainer = nullptr;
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
    void observeValueForKeyPath(const QString &keyPath, const void *object);

    // Side preview.
    void tableViewSelectionDidChange();
    void updateQuickLookImage();
    void setQuickLookImage(const QImage &image);
    void setQuickLookImage(const QuickLookPicture &picture) override;
    // The side of the square a preview must fit, in device pixels: the width in points times the
    // scale, truncated toward zero.
    static qint32 pixelSize(double widthInPoints, double scale);
    // The item's file-type icon drawn to fill size × size pixels.
    static QImage iconImage(const CacheItemInterface &item, qint32 size);
    const CacheItemPtr &lastSelected() const { return lastSelected_; }
    std::optional<qint32> lastSize() const { return lastSize_; }
    OperationQueue *quickLookOperations() const { return quickLookOperations_.get(); }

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
    // Starts the deletion of the items selected now on the search queue; while it runs, the
    // controls that could change the list or the cache are off and the spinner turns.
    void didConfirmDeleteResources();
    // The deletion's end: its alert, and the rows of the items that left.
    void didDeleteResources(const DeletionReport &report) override;
    bool isDeleting() const { return deleting_; }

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

    qint32 typeFilter() const { return typeFilter_; }
    void setTypeFilter(qint32 typeFilter) { typeFilter_ = typeFilter; }
    // The current search run's id; the tests follow the runs by it.
    qint32 searchId() const { return searchId_; }

    QMainWindow *window() const { return window_.get(); }
    QTableView *tableView() const { return tableView_; }
    QLineEdit *searchField() const { return searchField_; }
    ImageView *imageView() const { return imageView_; }
    QWidget *imageViewContainer() const { return imageViewContainer_; }
    ProgressIndicator *statusBarProgressview() const { return statusBarProgressview_; }
    ProgressIndicator *quickLookLoadingView() const { return quickLookLoadingView_; }
    ResultListController *results() const { return results_; }
    // Where the search runs' batches go on their way into the results.
    const ResultFeed &resultFeed() const { return resultFeed_; }
    OperationQueue *operations() const { return operations_.get(); }
    PreviewPanel *previewPanel() const { return previewPanel_; }
    const std::vector<CacheItemPtr> &previewItems() const { return previewItems_; }
    // The current export's queue; none before the first export.
    std::shared_ptr<OperationQueue> exportOperations() const { return exportOperations_.load(); }
    // The export sheet and its bar and text; none before the first export loads them.
    QDialog *myCustomSheet() const { return myCustomSheet_; }
    QProgressBar *progressview() const { return progressview_; }
    QLabel *progressdesc() const { return progressdesc_; }

signals:
    void itemsCountStringChanged();

private:
    // Cancels the operations of every queue and waits for them to return: no worker outlives the
    // delegate or reaches the application object at the end.
    void stopAllQueues();
    void loadLoadingSheet();
    void showExportProgress();
    // Removes the registration for the export queue's count, when there is one.
    void stopObservingExportOperations();
    void endExportSheet();
    // Turns off, or back on, the controls that could change the list or the cache.
    void setDeletionRunning(bool running);
    // The items of one export and how far they are queued; main thread only.
    struct ExportBatch {
        std::shared_ptr<OperationQueue> queue;
        std::vector<CacheItemPtr> items;
        size_t queued = 0;
        QString destination;
        std::shared_ptr<ExportNames> names;
        // Set by the cancel: the items not queued yet never are.
        bool cancelled = false;
    };
    void queueExportItems(const std::shared_ptr<ExportBatch> &batch);

    std::unique_ptr<QMainWindow> window_;
    QTableView *tableView_;
    QLineEdit *searchField_;
    ImageView *imageView_;
    QWidget *imageViewContainer_;
    ProgressIndicator *statusBarProgressview_;
    ProgressIndicator *quickLookLoadingView_;
    ResultListController *results_;
    ResultFeed resultFeed_;
    qint32 typeFilter_ = TypeFilterAll;
    qint32 searchId_ = 0;
    // The panel while this delegate controls it.
    PreviewPanel *previewPanel_ = nullptr;
    std::unique_ptr<EventMonitor> eventMonitor_;
    // The items locked for the panel: at most the one it asked for last.
    std::vector<CacheItemPtr> previewItems_;
    std::shared_ptr<OperationQueue> operations_;
    OperationQueue::CountObservation operationsCount_;
    QDialog *myCustomSheet_ = nullptr;
    QProgressBar *progressview_ = nullptr;
    QLabel *progressdesc_ = nullptr;
    // Compared with the queue of each count notice, on the thread that delivers it.
    std::atomic<std::shared_ptr<OperationQueue>> exportOperations_;
    // At most one, always for the current export queue; made and removed on the main thread.
    OperationQueue::CountObservation exportOperationsCount_;
    // The current export's items; none before the first export.
    std::shared_ptr<ExportBatch> exportBatch_;
    // Whether a progress step is on its way to the main thread.
    std::atomic<bool> exportProgressPosted_ = false;
    // The side preview: its queue, made by the first request with an item, and that request's item
    // and size, against which the next request is tested.
    std::shared_ptr<OperationQueue> quickLookOperations_;
    CacheItemPtr lastSelected_;
    std::optional<qint32> lastSize_;
    bool deleting_ = false;
};

} // namespace tessaly
