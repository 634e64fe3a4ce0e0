#include "cache/DatabaseManager.h"

#include "cache/Util.h"

#include <QDir>

namespace tessaly {

namespace {
constexpr std::chrono::seconds kBusyRetryLimit{10};
const QString kReceiverTable = QStringLiteral("cfurl_cache_receiver_data");
} // namespace

DatabaseManager &DatabaseManager::sharedManager()
{
    static DatabaseManager *manager = new DatabaseManager; // lives as long as the process
    return *manager;
}

const QString &DatabaseManager::databasePath()
{
    if (databasePath_.isEmpty())
        databasePath_ = QDir(Util::safariCachePath()).filePath(QStringLiteral("Cache.db"));
    return databasePath_;
}

SqliteDatabase &DatabaseManager::database()
{
    if (!database_) {
        database_ = std::make_unique<SqliteDatabase>(databasePath());
        database_->setBusyTimeout(kBusyRetryLimit);
    }
    return *database_;
}

bool DatabaseManager::canOpenDatabase()
{
    if (canOpenDatabase_)
        return *canOpenDatabase_;
    SqliteDatabase &db = database();
    if (db.isOpen()) {
        canOpenDatabase_ = true;
    } else {
        canOpenDatabase_ = db.open();
        db.close();
    }
    return *canOpenDatabase_;
}

template <typename Probe> bool DatabaseManager::probeSchema(std::optional<bool> &answer, Probe probe)
{
    if (answer)
        return *answer;
    SqliteDatabase &db = database();
    const bool openedHere = !db.isOpen();
    if (openedHere && !db.open())
        return false;
    const bool found = probe(db);
    // A probe that failed (a busy or damaged database) has no answer to keep.
    if (!db.hadError())
        answer = found;
    if (openedHere)
        db.close();
    return found;
}

bool DatabaseManager::receiverTableExists()
{
    return probeSchema(receiverTableExists_,
                       [](SqliteDatabase &db) { return db.tableExists(kReceiverTable); });
}

bool DatabaseManager::isDataOnFSColumnExists()
{
    return probeSchema(isDataOnFSColumnExists_, [this](SqliteDatabase &db) {
        return receiverTableExists() && db.columnExists(QStringLiteral("isDataOnFS"), kReceiverTable);
    });
}

void DatabaseManager::resetForTesting()
{
    std::lock_guard guard(lock_);
    database_.reset();
    databasePath_.clear();
    canOpenDatabase_.reset();
    receiverTableExists_.reset();
    isDataOnFSColumnExists_.reset();
}

} // namespace tessaly
