#include "operations/RequestOperation.h"

#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"

#include <mutex>

namespace tessaly {

namespace {

// The search over the layout at hand; its one bound argument is the LIKE pattern, and "%1" takes
// the page's offset.
QString searchQuery(bool receiverTableExists, bool isDataOnFSColumnExists)
{
    QString columns = QStringLiteral("A.entry_ID, request_key, time_stamp, response_object, receiver_data");
    QString tables = QStringLiteral("cfurl_cache_response AS A, cfurl_cache_blob_data AS B");
    QString conditions = QStringLiteral("A.entry_ID = B.entry_ID AND request_key LIKE ?");
    if (receiverTableExists) {
        if (isDataOnFSColumnExists)
            columns += QStringLiteral(", isDataOnFS");
        tables += QStringLiteral(", cfurl_cache_receiver_data AS C");
        conditions += QStringLiteral(" AND A.entry_ID = C.entry_ID");
    }
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY time_stamp DESC LIMIT %4 OFFSET %5")
        .arg(columns, tables, conditions, QString::number(kResultBatchLimit), QStringLiteral("%1"));
}

} // namespace

void RequestOperation::main()
{
    if (isCancelled())
        return;
    DatabaseManager &manager = DatabaseManager::sharedManager();
    std::lock_guard lock(manager.lock());
    // A newer search may have superseded this one while it waited for the lock.
    if (isCancelled())
        return;
    SqliteDatabase &db = manager.database();
    if (!db.open()) {
        SystemLog::log(QStringLiteral("Could not open db."));
        return;
    }
    db.setShouldCacheStatements(true);
    const bool receiverTableExists = manager.receiverTableExists();
    const QString query = searchQuery(receiverTableExists, manager.isDataOnFSColumnExists());

    bool lastPage = false;
    for (int offset = 0; !isCancelled() && !lastPage; offset += kResultBatchLimit) {
        if (!readPage(db, query.arg(offset), &lastPage))
            break;
    }
    db.close();
}

bool RequestOperation::readPage(SqliteDatabase &db, const QString &query, bool *lastPage)
{
    std::unique_ptr<SqliteResultSet> rows =
        db.executeQuery(query, {QLatin1Char('%') + request_.searchString + QLatin1Char('%')});
    if (db.hadError())
        reportError(db, false); // a query that cannot run has no rows; the page goes on
    ResultBatch batch;
    batch.searchId = request_.searchId;
    quint32 rowCount = 0;
    while (rows && rows->next()) {
        if (isCancelled())
            return false;
        CacheItemPtr item = CacheItem::fromResultSet(*rows);
        if (item->isValidForTypeFilter(request_.typeFilter))
            batch.results.push_back(std::move(item));
        ++rowCount;
    }
    if (isCancelled())
        return false;
    request_.target.post(
        [batch = std::move(batch)](RequestOperationDelegate &delegate) { delegate.addResults(batch); });
    if (rows)
        rows->close();
    if (db.hadError())
        reportError(db, true);
    *lastPage = rowCount < quint32(kResultBatchLimit);
    return true;
}

void RequestOperation::reportError(SqliteDatabase &db, bool alert)
{
    const qint32 code = db.lastErrorCode();
    SystemLog::log(QStringLiteral("Err %1: %2").arg(code).arg(db.lastErrorMessage()));
    if (!alert)
        return;
    request_.target.post([code](RequestOperationDelegate &delegate) { delegate.showDatabaseError(code); });
}

} // namespace tessaly
