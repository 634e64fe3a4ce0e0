#include "operations/RequestOperation.h"

#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "cache/DatabaseSession.h"
#include "platform/SqliteDatabase.h"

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
    // A newer search may have superseded this one while it waited for the lock.
    const DatabaseSession session([this] { return !isCancelled(); });
    if (!session.isOpen())
        return;
    SqliteDatabase &db = session.database();
    db.setShouldCacheStatements(true);
    const std::optional<DatabaseManager::Layout> layout = session.manager().layout();
    if (!layout) {
        // A query for a guessed layout would list nothing, or the wrong columns: the alert says why.
        const qint32 code = logDatabaseError(db);
        if (!isCancelled())
            postDatabaseError(code);
        return;
    }
    const QString query = searchQuery(layout->receiverTable, layout->isDataOnFSColumn);

    bool lastPage = false;
    for (int offset = 0; !isCancelled() && !lastPage; offset += kResultBatchLimit) {
        if (!readPage(db, query.arg(offset), &lastPage))
            break;
    }
}

bool RequestOperation::readPage(SqliteDatabase &db, const QString &query, bool *lastPage)
{
    std::unique_ptr<SqliteResultSet> rows =
        db.executeQuery(query, {QLatin1Char('%') + request_.searchString + QLatin1Char('%')});
    if (db.hadError())
        logDatabaseError(db); // a query that cannot run has no rows; the page goes on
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
        postDatabaseError(logDatabaseError(db));
    *lastPage = rowCount < quint32(kResultBatchLimit);
    return true;
}

void RequestOperation::postDatabaseError(qint32 code) const
{
    request_.target.post([code](RequestOperationDelegate &delegate) { delegate.showDatabaseError(code); });
}

} // namespace tessaly
