#pragma once

#include "operations/SearchTypes.h"
#include "platform/widgets/ApplicationMain.h"
#include "platform/OperationQueue.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QMainWindow;
class QTableView;

namespace tessaly {

class ProgressIndicator;
class ResultListController;

// The controller of the main window: the launch set-up, search runs and their results, the item
// count, the database and permission alerts, and help. The main interface makes it together with
// the window, which it owns; it is always held by a std::shared_ptr.
// Threads: main thread, except observeValueForKeyPath(), which may be called on any thread.
class TessalyAppDelegate : public QObject,
                           public ApplicationDelegate,
                           public RequestOperationDelegate,
                           public std::enable_shared_from_this<TessalyAppDelegate> {
    Q_OBJECT
public:
    // What the main interface connects to the delegate.
    struct Outlets {
        std::unique_ptr<QMainWindow> window;
        QTableView *tableView = nullptr;
        QLineEdit *searchField = nullptr;
        QLabel *imageView = nullptr;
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

    // Commands.
    void showHelp();
    void traceSelection();

    qint32 typeFilter() const { return typeFilter_; }
    void setTypeFilter(qint32 typeFilter) { typeFilter_ = typeFilter; }
    // The current search run's id; the tests follow the runs by it.
    qint32 searchId() const { return searchId_; }

    QMainWindow *window() const { return window_.get(); }
    QTableView *tableView() const { return tableView_; }
    QLineEdit *searchField() const { return searchField_; }
    QLabel *imageView() const { return imageView_; }
    QWidget *imageViewContainer() const { return imageViewContainer_; }
    ProgressIndicator *statusBarProgressview() const { return statusBarProgressview_; }
    ProgressIndicator *quickLookLoadingView() const { return quickLookLoadingView_; }
    ResultListController *results() const { return results_; }
    OperationQueue *operations() const { return operations_.get(); }

signals:
    void itemsCountStringChanged();

private:
    // Cancels the operations of every queue and waits for them to return: no worker outlives the
    // delegate or reaches the application object at the end.
    void stopAllQueues();

    std::unique_ptr<QMainWindow> window_;
    QTableView *tableView_;
    QLineEdit *searchField_;
    QLabel *imageView_;
    QWidget *imageViewContainer_;
    ProgressIndicator *statusBarProgressview_;
    ProgressIndicator *quickLookLoadingView_;
    ResultListController *results_;
    qint32 typeFilter_ = TypeFilterAll;
    qint32 searchId_ = 0;
    std::shared_ptr<OperationQueue> operations_;
    OperationQueue::CountObservation operationsCount_;
};

} // namespace tessaly
