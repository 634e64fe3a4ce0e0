#include "cache/CacheDeletion.h"

#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "cache/DatabaseSession.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"

#include <chrono>

namespace tessaly {

namespace {

constexpr qint32 kBusy = 5; // SQLITE_BUSY

bool isBusy(qint32 code)
{
    return (code & 0xff) == kBusy;
}

// The transaction that the run's database entries share, begun at the first of them.
class RunTransaction {
public:
    explicit RunTransaction(SqliteDatabase &db) : db_(db) {}

    // Begins it unless it is open; the SQLite code of the failure, or 0.
    qint32 ensureBegun()
    {
        if (begun_)
            return 0;
        // Takes the write lock now: the one wait for a busy database is here, not in the middle of
        // the run or at its commit.
        if (!db_.executeUpdate(QStringLiteral("BEGIN IMMEDIATE")))
            return logDatabaseError(db_);
        begun_ = true;
        return 0;
    }

    // Commits what the run deleted, waiting for a busy database only when mayWait; the SQLite
    // code of the failure (the run's deletions then roll back), or 0.
    qint32 commit(bool mayWait)
    {
        if (!begun_)
            return 0;
        if (!mayWait)
            db_.setBusyTimeout(std::chrono::milliseconds(0));
        qint32 code = 0;
        if (!db_.executeUpdate(QStringLiteral("COMMIT"))) {
            code = logDatabaseError(db_);
            db_.executeUpdate(QStringLiteral("ROLLBACK"));
        }
        if (!mayWait)
            db_.setBusyTimeout(DatabaseManager::sharedManager().busyTimeout());
        return code;
    }

private:
    SqliteDatabase &db_;
    bool begun_ = false;
};

} // namespace

CacheDeletion::Outcome CacheDeletion::run(const std::vector<CacheItemPtr> &items,
                                          const std::function<bool()> &stopRequested)
{
    Outcome outcome;
    SqliteDatabase &db = DatabaseManager::sharedManager().database();
    RunTransaction transaction(db);
    // Entries whose rows are gone in the open transaction; their files wait for its commit.
    std::vector<std::shared_ptr<CacheItem>> uncommitted;
    bool metBusy = false;
    bool stopped = false;
    for (const CacheItemPtr &item : items) {
        if (stopRequested && stopRequested()) {
            stopped = true;
            break;
        }
        auto entry = std::dynamic_pointer_cast<CacheItem>(item);
        if (!entry || !entry->entryId()) {
            if (item->deleteFromCache())
                outcome.deleted.push_back(item);
            else if (!item->entryId())
                SystemLog::log(QStringLiteral("Could not delete %1").arg(item->url()));
            continue;
        }
        qint32 code = transaction.ensureBegun();
        if (code == 0)
            code = entry->deleteRows();
        if (code == 0) {
            uncommitted.push_back(std::move(entry));
            continue;
        }
        outcome.databaseError = code;
        if (isBusy(code)) {
            metBusy = true;
            break;
        }
    }
    if (const qint32 code = transaction.commit(/*mayWait=*/!metBusy && !stopped); code != 0) {
        outcome.databaseError = code;
        return outcome;
    }
    for (std::shared_ptr<CacheItem> &entry : uncommitted) {
        entry->removeBodyFile();
        outcome.deleted.push_back(std::move(entry));
    }
    return outcome;
}

} // namespace tessaly
