#pragma once

#include "operations/SearchTypes.h"
#include "platform/OperationQueue.h"
#include "ui/ResultFeed.h"

#include <QString>

#include <memory>

class QLineEdit;
class QMainWindow;

namespace tessaly {

class ProgressIndicator;
class ResultListController;

// The search run: the request made from the search field and the type filter, the run's id, the
// batches that reach the results, the item count, the spinner that turns while the search queue
// works, and the database and permission alerts. The delete command runs on its queue too.
// Threads: main thread, except operationCountChanged(), which may be called on any thread.
class SearchController : public std::enable_shared_from_this<SearchController> {
public:
    SearchController(QMainWindow *window, QLineEdit *searchField, ProgressIndicator *spinner,
                     ResultListController *results, std::shared_ptr<OperationQueue> operations);

    // Starts a new run with the field's text and the filter; its operations report to target.
    void performSearch(const OperationTarget<RequestOperationDelegate> &target);
    // Only the current run's batches reach the results.
    void addResults(const ResultBatch &batch);
    void showDatabaseError(qint32 code);
    void openPromptToPrivacySettings();
    static void openPrivacySettings();
    QString itemsCountString() const;
    // The search queue's count changed: the spinner follows it on the main thread.
    void operationCountChanged();

    qint32 typeFilter() const { return typeFilter_; }
    void setTypeFilter(qint32 typeFilter) { typeFilter_ = typeFilter; }
    // The current run's id; the tests follow the runs by it.
    qint32 searchId() const { return searchId_; }

    QLineEdit *searchField() const { return searchField_; }
    ProgressIndicator *spinner() const { return spinner_; }
    ResultListController *results() const { return results_; }
    // Where the runs' batches go on their way into the results.
    const ResultFeed &resultFeed() const { return resultFeed_; }
    ResultFeed &resultFeed() { return resultFeed_; }
    const std::shared_ptr<OperationQueue> &operations() const { return operations_; }

private:
    QMainWindow *window_;
    QLineEdit *searchField_;
    ProgressIndicator *spinner_;
    ResultListController *results_;
    ResultFeed resultFeed_;
    std::shared_ptr<OperationQueue> operations_;
    qint32 typeFilter_ = TypeFilterAll;
    qint32 searchId_ = 0;
};

} // namespace tessaly
