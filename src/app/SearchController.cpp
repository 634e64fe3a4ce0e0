/*
 * Runs searches for the main window. Each call to performSearch cancels the shared queue's work,
 * clears the results, takes a new run id, and queues a request operation and a listing operation
 * that carry that id and the caller's target. Batches that come back through addResults reach the
 * result feed only when their id matches the current one, so a slow earlier run cannot mix into
 * the new list. Database and permission alerts open as sheets on the window, and the spinner
 * follows the queue's operation count on the main thread.
 */
#include "app/SearchController.h"

#include "cache/DatabaseManager.h"
#include "operations/ListingOperation.h"
#include "operations/RequestOperation.h"
#include "platform/Analytics.h"
#include "platform/MainQueue.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/ProgressIndicator.h"
#include "platform/Workspace.h"
#include "ui/ResultListController.h"
#include "ui/UserTexts.h"

#include <QLineEdit>
#include <QMainWindow>

namespace tessaly {

namespace {
// The SQLite busy result code. showDatabaseError gives it its own pair of texts, and every other
// code gets the general pair.
constexpr qint32 sqliteBusy = 5;
}

SearchController::SearchController(QMainWindow *window, QLineEdit *searchField, ProgressIndicator *spinner,
                                   ResultListController *results, std::shared_ptr<OperationQueue> operations)
    : window_(window), searchField_(searchField), spinner_(spinner), results_(results), resultFeed_(results),
      operations_(std::move(operations))
{
}

void SearchController::performSearch(const OperationTarget<RequestOperationDelegate> &target)
{
    // Without access to the database no operation is queued, and the user is asked to grant it
    // instead.
    if (!DatabaseManager::sharedManager().canOpenDatabase()) {
        openPromptToPrivacySettings();
        return;
    }

    // This is a function-local static, so the event is sent once per process, not once per
    // controller.
    static bool firstListingSent = false;
    if (!firstListingSent) {
        firstListingSent = true;
        Analytics::trackEvent(QStringLiteral("First listing"),
                              {{QStringLiteral("webkit cache version"),
                                QString::number(ListingOperation::webkitcacheVersion())}});
    }

    // The previous run's operations are cancelled before the new ones go in, and any batch they
    // still deliver is dropped by the id test in addResults.
    operations_->cancelAllOperations();
    SearchRequest request;
    request.searchString = searchField_->text();
    request.typeFilter = typeFilterPattern(typeFilter_);
    // The id wraps around instead of overflowing.
    searchId_ = qint32(quint32(searchId_) + 1);
    // The operations carry the id widened with its sign.
    request.searchId = std::uint64_t(std::int64_t(searchId_));
    request.target = target;
    // The list is emptied before queuing, so the new run's batches start from nothing.
    results_->setContent({});

    operations_->addOperation(std::make_shared<RequestOperation>(request));
    operations_->addOperation(std::make_shared<ListingOperation>(request));
}

void SearchController::addResults(const ResultBatch &batch)
{
    // Only the low 32 bits are compared, which undoes the sign widening done in performSearch: id
    // -1 goes out as 0xFFFFFFFFFFFFFFFF and comes back as 0xFFFFFFFF, which is -1 again.
    if (qint32(quint32(batch.searchId)) == searchId_)
        resultFeed_.addObjects(batch.results);
}

void SearchController::showDatabaseError(qint32 code)
{
    Alert alert;
    if (code == sqliteBusy) {
        alert.setMessageText(texts::databaseBusyMessage);
        alert.setInformativeText(texts::databaseBusyInformative);
    } else {
        alert.setMessageText(texts::databaseErrorMessage);
        alert.setInformativeText(texts::databaseErrorInformative);
    }
    alert.addButtonWithTitle(texts::okButton);
    alert.beginSheetModalForWindow(window_, {});
}

void SearchController::openPromptToPrivacySettings()
{
    Alert alert;
    alert.setAlertStyle(Alert::Style::Informational);
    alert.setMessageText(texts::permissionMessage);
    alert.setInformativeText(texts::permissionInformative);
    alert.addButtonWithTitle(texts::openPrivacySettingsButton);
    alert.addButtonWithTitle(texts::cancelButton);
    // The sheet's callback holds only a weak reference, so a controller that is gone before the
    // answer is not kept alive. The answer is tracked either way.
    alert.beginSheetModalForWindow(window_, [weak = weak_from_this()](int returnCode) {
        QString openSettings = QStringLiteral("no");
        if (returnCode == Alert::firstButtonReturn) {
            if (weak.lock())
                openPrivacySettings();
            openSettings = QStringLiteral("yes");
        }
        Analytics::trackEvent(QStringLiteral("Permission request"),
                              {{QStringLiteral("open privacy settings"), openSettings}});
    });
}

void SearchController::openPrivacySettings()
{
    Workspace::openURL(
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles")));
}

QString SearchController::itemsCountString() const
{
    // The counts of arranged rows and selected rows.
    return texts::itemsCount(qint64(results_->arrangedObjects().size()),
                             qint64(results_->selectionIndexes().size()));
}

void SearchController::operationCountChanged()
{
    // Counts change on queue threads; the spinner reads the count when the step runs.
    MainQueue::post([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (self->operations_->operationCount() > 0)
            self->spinner_->startAnimation();
        else
            self->spinner_->stopAnimation();
    });
}

} // namespace tessaly
