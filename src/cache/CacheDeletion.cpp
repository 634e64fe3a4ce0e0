#include "cache/CacheDeletion.h"

#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "cache/DatabaseSession.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"

#include <chrono>
#include <iterator>

namespace tessaly {

namespace {

constexpr qint32 kBusy = 5; // SQLITE_BUSY

// Entries deleted under one savepoint before any is tried alone. A savepoint per entry would
// journal the pages that neighbouring entries share again for each of them, which costs more than
// the deletes themselves; a failure, which is rare, costs the group's rows once more.
constexpr size_t kGroupSize = 256;

bool isBusy(qint32 code)
{
    return (code & 0xff) == kBusy;
}

// The database half of a run: the transaction that its entries share, begun at the first of them,
// and the entries waiting to be deleted as a group.
class DatabaseRun {
public:
    explicit DatabaseRun(SqliteDatabase &db) : db_(db) {}

    bool metBusy() const { return metBusy_; }
    const std::optional<qint32> &failure() const { return failure_; }

    // Deletes the entry with the group it joins; false once the run cannot go on.
    bool add(std::shared_ptr<CacheItem> entry)
    {
        // A database that takes no transaction at all keeps every entry; the other stores go on.
        if (refused_)
            return true;
        waiting_.push_back(std::move(entry));
        return waiting_.size() < kGroupSize || deleteWaiting();
    }

    // Deletes the entries still waiting, commits, and removes the body files of the entries whose
    // rows the commit took away; those entries are appended to deleted.
    void finish(bool stopped, std::vector<CacheItemPtr> &deleted)
    {
        if (!metBusy_)
            deleteWaiting();
        if (!begun_)
            return;
        if (const qint32 code = commit(/*mayWait=*/!metBusy_ && !stopped); code != 0) {
            failure_ = code;
            return;
        }
        for (std::shared_ptr<CacheItem> &entry : uncommitted_) {
            entry->removeBodyFile();
            deleted.push_back(std::move(entry));
        }
    }

private:
    // False when the run must end.
    bool deleteWaiting()
    {
        std::vector<std::shared_ptr<CacheItem>> group = std::move(waiting_);
        waiting_.clear();
        if (group.empty())
            return true;
        if (!begin())
            return !metBusy_;
        const std::optional<SqliteDatabase::Failure> failure = deleteAsOne(group);
        if (!failure) {
            std::move(group.begin(), group.end(), std::back_inserter(uncommitted_));
            return true;
        }
        if (isBusy(failure->code))
            return endBusy(logDatabaseFailure(*failure));
        // One entry of the group failed: each one alone, so that only those that fail stay.
        for (std::shared_ptr<CacheItem> &entry : group) {
            const qint32 code = entry->deleteRows();
            if (code == 0) {
                uncommitted_.push_back(std::move(entry));
                continue;
            }
            failure_ = code;
            if (isBusy(code))
                return endBusy(code);
        }
        return true;
    }

    // Runs the group's statements under one savepoint; none when every entry's rows went, else the
    // failure, which left every row of the group in place.
    std::optional<SqliteDatabase::Failure> deleteAsOne(const std::vector<std::shared_ptr<CacheItem>> &group)
    {
        if (!db_.executeUpdate(QStringLiteral("SAVEPOINT delete_group")))
            return SqliteDatabase::Failure{db_.lastErrorCode(), db_.lastErrorMessage()};
        for (const std::shared_ptr<CacheItem> &entry : group) {
            if (!entry->runDeleteStatements()) {
                SqliteDatabase::Failure failure{db_.lastErrorCode(), db_.lastErrorMessage()};
                db_.executeUpdate(QStringLiteral("ROLLBACK TO delete_group"));
                db_.executeUpdate(QStringLiteral("RELEASE delete_group"));
                return failure;
            }
        }
        if (!db_.executeUpdate(QStringLiteral("RELEASE delete_group")))
            return SqliteDatabase::Failure{db_.lastErrorCode(), db_.lastErrorMessage()};
        return std::nullopt;
    }

    bool endBusy(qint32 code)
    {
        failure_ = code;
        metBusy_ = true;
        return false;
    }

    bool begin()
    {
        if (begun_)
            return true;
        // Takes the write lock now: the one wait for a busy database is here, not in the middle of
        // the run or at its commit.
        if (!db_.executeUpdate(QStringLiteral("BEGIN IMMEDIATE"))) {
            const qint32 code = logDatabaseError(db_);
            failure_ = code;
            metBusy_ = isBusy(code);
            refused_ = true;
            return false;
        }
        begun_ = true;
        return true;
    }

    // Commits, waiting for a busy database only when mayWait; the SQLite code of the failure (the
    // run's deletions then roll back), or 0.
    qint32 commit(bool mayWait)
    {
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

    SqliteDatabase &db_;
    bool begun_ = false;
    bool metBusy_ = false;
    bool refused_ = false;
    std::optional<qint32> failure_;
    std::vector<std::shared_ptr<CacheItem>> waiting_;
    // Entries whose rows are gone in the open transaction; their files wait for its commit.
    std::vector<std::shared_ptr<CacheItem>> uncommitted_;
};

} // namespace

CacheDeletion::Outcome CacheDeletion::run(const std::vector<CacheItemPtr> &items,
                                          const std::function<bool()> &stopRequested)
{
    Outcome outcome;
    DatabaseRun database(DatabaseManager::sharedManager().database());
    bool stopped = false;
    for (const CacheItemPtr &item : items) {
        if (stopRequested && stopRequested()) {
            stopped = true;
            break;
        }
        auto entry = std::dynamic_pointer_cast<CacheItem>(item);
        if (entry && entry->entryId()) {
            if (!database.add(std::move(entry)))
                break;
        } else if (item->deleteFromCache()) {
            outcome.deleted.push_back(item);
        } else if (!item->entryId()) {
            SystemLog::log(QStringLiteral("Could not delete %1").arg(item->url()));
        }
    }
    database.finish(stopped, outcome.deleted);
    outcome.databaseError = database.failure();
    return outcome;
}

} // namespace tessaly
