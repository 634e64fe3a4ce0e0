/*
 * Keeps one connection to Cache.db, made on first use, and stores answers about it for the
 * process: whether it can be opened, and two schema facts. The schema probes go through
 * withConnection, which opens the connection only when it is not open yet and closes only what it
 * opened. An answer is stored only once its query ran, so a failed probe is asked again. layout()
 * combines both probes.
 */
#include "cache/DatabaseManager.h"

#include "cache/Util.h"

#include <QDir>

namespace tessaly {

namespace {
const QString kReceiverTable = QStringLiteral("cfurl_cache_receiver_data");
} // namespace

DatabaseManager &DatabaseManager::sharedManager()
{
    // A function-local static is made once, on the first call, even when threads race to it.
    static DatabaseManager *manager = new DatabaseManager; // lives as long as the process
    return *manager;
}

const QString &DatabaseManager::databasePath()
{
    // Built on first use and then kept; resetForTesting() clears it so that the next call builds
    // it again.
    if (databasePath_.isEmpty())
        databasePath_ = QDir(Util::safariCachePath()).filePath(QStringLiteral("Cache.db"));
    return databasePath_;
}

SqliteDatabase &DatabaseManager::database()
{
    // Made with the busy timeout set so far; a later setBusyTimeout() reaches it directly.
    if (!database_) {
        database_ = std::make_unique<SqliteDatabase>(databasePath());
        database_->setBusyTimeout(busyTimeout_);
    }
    return *database_;
}

void DatabaseManager::setBusyTimeout(std::chrono::milliseconds timeout)
{
    busyTimeout_ = timeout;
    if (database_)
        database_->setBusyTimeout(timeout);
}

bool DatabaseManager::canOpenDatabase()
{
    // Once stored, the answer holds until resetForTesting().
    if (canOpenDatabase_)
        return *canOpenDatabase_;
    SqliteDatabase &db = database();
    // An open connection already proves the permission; otherwise it is opened only for the probe
    // and closed again, leaving it as it was found.
    if (db.isOpen()) {
        canOpenDatabase_ = true;
    } else {
        canOpenDatabase_ = db.open();
        db.close();
    }
    return *canOpenDatabase_;
}

template <typename LookUp> bool DatabaseManager::withConnection(LookUp lookUp)
{
    SqliteDatabase &db = database();
    // Decided before opening, so that a connection a session already holds is left open for it.
    const bool openedHere = !db.isOpen();
    if (openedHere && !db.open())
        return false;
    const std::optional<bool> answer = lookUp(db);
    if (openedHere)
        db.close();
    // No answer, from a failed query, reads as no.
    return answer.value_or(false);
}

std::optional<bool> DatabaseManager::lookUpReceiverTable(SqliteDatabase &db)
{
    // A probe whose query failed (a busy or damaged database) has no answer to keep.
    if (!receiverTableExists_)
        receiverTableExists_ = db.tableExists(kReceiverTable);
    return receiverTableExists_;
}

std::optional<bool> DatabaseManager::lookUpIsDataOnFSColumn(SqliteDatabase &db)
{
    if (isDataOnFSColumnExists_)
        return isDataOnFSColumnExists_;
    // The column is asked for only when the table is known to exist; a known absent table stores
    // false with no query.
    const std::optional<bool> receiverTable = lookUpReceiverTable(db);
    if (receiverTable)
        isDataOnFSColumnExists_ = *receiverTable
                                      ? db.columnExists(QStringLiteral("isDataOnFS"), kReceiverTable)
                                      : std::optional<bool>(false);
    return isDataOnFSColumnExists_;
}

bool DatabaseManager::receiverTableExists()
{
    if (receiverTableExists_)
        return *receiverTableExists_;
    return withConnection([this](SqliteDatabase &db) { return lookUpReceiverTable(db); });
}

bool DatabaseManager::isDataOnFSColumnExists()
{
    if (isDataOnFSColumnExists_)
        return *isDataOnFSColumnExists_;
    return withConnection([this](SqliteDatabase &db) { return lookUpIsDataOnFSColumn(db); });
}

std::optional<DatabaseManager::Layout> DatabaseManager::layout()
{
    // The returned bool is false both for no table and for no answer; the stored optional tells
    // them apart.
    const bool receiverTable = receiverTableExists();
    // Without that answer the column probe would only ask the same question again.
    if (!receiverTableExists_)
        return std::nullopt;
    const bool isDataOnFSColumn = isDataOnFSColumnExists();
    if (!isDataOnFSColumnExists_)
        return std::nullopt;
    return Layout{receiverTable, isDataOnFSColumn};
}

void DatabaseManager::resetForTesting()
{
    // Taken as sessions take it, so the connection is not dropped while a session uses it.
    std::lock_guard guard(lock_);
    database_.reset();
    busyTimeout_ = kBusyRetryLimit;
    databasePath_.clear();
    canOpenDatabase_.reset();
    receiverTableExists_.reset();
    isDataOnFSColumnExists_.reset();
}

} // namespace tessaly
