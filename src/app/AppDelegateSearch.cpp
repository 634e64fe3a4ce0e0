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

    static bool firstListingSent = false;
    if (!firstListingSent) {
        firstListingSent = true;
        Analytics::trackEvent(QStringLiteral("First listing"),
                              {{QStringLiteral("webkit cache version"),
                                QString::number(ListingOperation::webkitcacheVersion())}});
    }

    operations_->cancelAllOperations();
    const QString searchString = searchField_->text();
    const QString pattern = typeFilterPattern(typeFilter_);
    // The id wraps around instead of overflowing.
    searchId_ = qint32(quint32(searchId_) + 1);
    // The operations carry the id widened with its sign.
    const auto operationSearchId = std::uint64_t(std::int64_t(searchId_));
    results_->setContent({});

    const auto configure = [&](auto &operation) {
        operation.setSearchString(searchString);
        operation.setTypeFilter(pattern);
        operation.setSearchId(operationSearchId);
    };
    auto request = std::make_shared<RequestOperation>();
    configure(*request);
    request->setTarget(weak_from_this());
    operations_->addOperation(request);

    auto listing = std::make_shared<ListingOperation>();
    configure(*listing);
    listing->setDelegate(shared_from_this());
    operations_->addOperation(listing);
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
    if (qint32(quint32(batch.searchId)) == searchId_)
        results_->addObjects(batch.results);
}

} // namespace tessaly
