/*
 * Restarts the search whenever it is asked for again. It prompts for the privacy settings when the
 * database can't be opened. Otherwise it cancels the queued work, clears the list and queues a
 * request operation and a listing operation that carry a fresh search id. addResults keeps only
 * the batches whose id matches the current run.
 */
#include "app/TessalyAppDelegate.h"

#include "cache/DatabaseManager.h"
#include "operations/ListingOperation.h"
#include "operations/RequestOperation.h"
#include "platform/Analytics.h"
#include "ui/ResultListController.h"

#include <QLineEdit>

namespace tessaly {

void TessalyAppDelegate::performSearch()
{
    if (!DatabaseManager::sharedManager().canOpenDatabase()) {
        openPromptToPrivacySettings();
        return;
    }

    // Static, so the first-listing event goes out once per process, not once per delegate.
    static bool firstListingSent = false;
    if (!firstListingSent) {
        firstListingSent = true;
        Analytics::trackEvent(QStringLiteral("First listing"),
                              {{QStringLiteral("webkit cache version"),
                                QString::number(ListingOperation::webkitcacheVersion())}});
    }

    // Operations cancelled here may still deliver batches; the id check in addResults drops them.
    operations_->cancelAllOperations();
    SearchRequest request;
    request.searchString = searchField_->text();
    request.typeFilter = typeFilterPattern(typeFilter_);
    // The id wraps around instead of overflowing.
    searchId_ = qint32(quint32(searchId_) + 1);
    // The operations carry the id widened with its sign.
    request.searchId = std::uint64_t(std::int64_t(searchId_));
    request.target = weak_from_this();
    results_->setContent({});

    operations_->addOperation(std::make_shared<RequestOperation>(request));
    operations_->addOperation(std::make_shared<ListingOperation>(request));
}

void TessalyAppDelegate::refreshResults()
{
    performSearch();
}

void TessalyAppDelegate::controlTextDidChange()
{
    performSearch();
}

void TessalyAppDelegate::addResults(const ResultBatch &batch)
{
    // Narrowing back undoes the sign widening, so the two ids match. For example, after INT32_MAX
    // the id wraps to -2147483648 and is sent as 0xFFFFFFFF80000000; quint32 keeps 0x80000000,
    // which reads again as -2147483648.
    if (qint32(quint32(batch.searchId)) == searchId_)
        resultFeed_.addObjects(batch.results);
}

} // namespace tessaly
