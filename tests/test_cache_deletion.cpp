// A deletion run over many Cache.db entries: one transaction, each entry whole or kept whole, body
// files only after the commit, and one busy wait at most.
#include "cache/CacheDeletion.h"
#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "cache/DatabaseSession.h"
#include "operations/RequestOperation.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"
#include "cachewriter/CacheDbBuilder.h"
#include "support/DatabaseFixture.h"
#include "support/EventLoop.h"
#include "support/FakeCacheItem.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;
using namespace std::chrono_literals;

namespace {

class Collector : public RequestOperationDelegate {
public:
    void addResults(const ResultBatch &batch) override
    {
        for (const CacheItemPtr &item : batch.results)
            items.push_back(item);
    }
    void showDatabaseError(qint32) override {}
    std::vector<CacheItemPtr> items;
};

// A connection of the test's own to the cache's database, as another process would hold it.
class OtherConnection {
public:
    explicit OtherConnection(const QString &path) { sqlite3_open(path.toUtf8().constData(), &db_); }
    ~OtherConnection() { sqlite3_close(db_); }
    int execute(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    int count(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        int value = -1;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3 *db_ = nullptr;
};

class CacheDeletionTest : public ::testing::Test {
protected:
    // A cache of count entries, every other one with its body in a file of its own, listed in
    // entry order.
    void makeCache(int count, const char *journalMode = "DELETE")
    {
        builder_ = makeApplicationCache(dir_.filePath(QStringLiteral("Safari%1").arg(++caches_)),
                                        CacheDbLayout::ReceiverTableWithDataOnFS);
        ASSERT_TRUE(builder_->isValid());
        std::vector<CacheDbEntry> entries;
        for (int i = 0; i < count; ++i) {
            CacheDbEntry entry;
            entry.requestKey = QStringLiteral("https://host/%1.css").arg(i);
            entry.body = QByteArray("body ") + QByteArray::number(i);
            entry.isDataOnFS = i % 2 == 1;
            entry.fsCachedDataName = "FILE-" + QByteArray::number(i);
            entries.push_back(entry);
        }
        ids_ = builder_->addEntries(entries);
        ASSERT_EQ(ids_.size(), size_t(count));
        OtherConnection(builder_->databasePath())
            .execute((QByteArray("PRAGMA journal_mode=") + journalMode).constData());

        auto collector = std::make_shared<Collector>();
        RequestOperation({.target = collector}).main();
        drainMainQueue();
        items_ = collector->items;
        std::sort(items_.begin(), items_.end(),
                  [](const CacheItemPtr &a, const CacheItemPtr &b) { return *a->entryId() < *b->entryId(); });
        ASSERT_EQ(items_.size(), size_t(count));
    }

    CacheDeletion::Outcome run(const std::vector<CacheItemPtr> &items, const std::function<bool()> &stop = {})
    {
        const DatabaseSession session;
        EXPECT_TRUE(session.isOpen());
        return CacheDeletion::run(items, stop);
    }

    // Rows over the three tables that name the item's entry.
    int rowsOf(const CacheItemPtr &item)
    {
        OtherConnection db(builder_->databasePath());
        int rows = 0;
        for (const char *table :
             {"cfurl_cache_response", "cfurl_cache_blob_data", "cfurl_cache_receiver_data"})
            rows += db.count(QStringLiteral("SELECT count(*) FROM %1 WHERE entry_ID = %2")
                                 .arg(QLatin1String(table))
                                 .arg(*item->entryId()));
        return rows;
    }
    // Whether the item's body file is there; true for a body kept in the database.
    static bool bodyFileStays(const CacheItemPtr &item)
    {
        const QString &path = std::dynamic_pointer_cast<CacheItem>(item)->fsCachedDataPath();
        return path.isEmpty() || QFileInfo::exists(path);
    }
    void expectWhole(const CacheItemPtr &item)
    {
        EXPECT_EQ(rowsOf(item), 3) << item->url().toStdString();
        EXPECT_TRUE(bodyFileStays(item)) << item->url().toStdString();
    }
    void expectGone(const CacheItemPtr &item)
    {
        EXPECT_EQ(rowsOf(item), 0) << item->url().toStdString();
        const QString &path = std::dynamic_pointer_cast<CacheItem>(item)->fsCachedDataPath();
        EXPECT_TRUE(path.isEmpty() || !QFileInfo::exists(path)) << item->url().toStdString();
    }

    QTemporaryDir dir_;
    int caches_ = 0;
    std::unique_ptr<CacheDbBuilder> builder_;
    std::vector<qint64> ids_;
    std::vector<CacheItemPtr> items_;
};

TEST_F(CacheDeletionTest, DeletesEveryEntryWithItsBodyFileInBothJournalModes)
{
    for (const char *mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        makeCache(40, mode);
        ASSERT_TRUE(QFileInfo::exists(std::dynamic_pointer_cast<CacheItem>(items_[1])->fsCachedDataPath()));
        // Another store's item that cannot be removed stays, with its line, and does not end the run.
        auto stuck = FakeCacheItem::make(QStringLiteral("https://stuck.example/"), {});
        std::vector<CacheItemPtr> selection = items_;
        selection.insert(selection.begin() + 20, stuck);
        SystemLogCapture log;
        const CacheDeletion::Outcome outcome = run(selection);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Could not delete https://stuck.example/")});
        EXPECT_FALSE(outcome.databaseError);
        EXPECT_EQ(outcome.deleted.size(), items_.size());
        for (const CacheItemPtr &item : items_)
            expectGone(item);
        EXPECT_TRUE(databaseIsReleased());
    }
}

TEST_F(CacheDeletionTest, AnEntryThatFailsInTheMiddleStaysWholeAndTheOthersGo)
{
    // Entries enough for more than one group; the failing one lies in the second.
    makeCache(300);
    constexpr size_t failing = 261;
    // Fails at the last of the entry's three statements, once the other two have run.
    OtherConnection(builder_->databasePath())
        .execute(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON cfurl_cache_blob_data WHEN "
                                "old.entry_ID = %1 BEGIN SELECT RAISE(ABORT, 'kept'); END")
                     .arg(ids_[failing])
                     .toUtf8()
                     .constData());
    SystemLogCapture log;
    const CacheDeletion::Outcome outcome = run(items_);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Err 19: kept")});
    EXPECT_EQ(outcome.databaseError, 19);
    EXPECT_EQ(outcome.deleted.size(), items_.size() - 1);
    EXPECT_EQ(std::count(outcome.deleted.begin(), outcome.deleted.end(), items_[failing]), 0);
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i == failing)
            expectWhole(items_[i]);
        else
            expectGone(items_[i]);
    }
}

TEST_F(CacheDeletionTest, ABusyDatabaseCostsOneWaitAndKeepsEveryEntry)
{
    struct Case {
        const char *name;
        // What the other process holds: the write lock, or a read that lets the deletes run and
        // stops their commit.
        const char *held;
    };
    for (const Case &c : {Case{"writer", "BEGIN EXCLUSIVE"},
                          Case{"reader", "BEGIN; SELECT count(*) FROM cfurl_cache_response"}}) {
        SCOPED_TRACE(c.name);
        makeCache(6);
        constexpr auto busyTimeout = 400ms;
        DatabaseManager::sharedManager().setBusyTimeout(busyTimeout);
        OtherConnection other(builder_->databasePath());
        ASSERT_EQ(other.execute(c.held), SQLITE_OK);

        SystemLogCapture log;
        const auto start = std::chrono::steady_clock::now();
        const CacheDeletion::Outcome outcome = run(items_);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        other.execute("COMMIT");

        EXPECT_GE(elapsed, busyTimeout);
        // A second wait would take the run past twice the limit.
        EXPECT_LT(elapsed, 2 * busyTimeout);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Err 5: database is locked")});
        EXPECT_EQ(outcome.databaseError, 5);
        EXPECT_TRUE(outcome.deleted.empty());
        for (const CacheItemPtr &item : items_)
            expectWhole(item);
        EXPECT_TRUE(databaseIsReleased());
    }
}

TEST_F(CacheDeletionTest, ADatabaseThatTakesNoTransactionKeepsItsEntriesAndTheOtherStoresGoOn)
{
    // More entries than one group takes, so that the refusal comes before the other store's item.
    makeCache(300);
    // Removes nothing of its own, and answers that it is gone.
    struct OtherStoreItem : FakeCacheItem {
        bool deleteFromCache() override { return true; }
    };
    auto other = std::make_shared<OtherStoreItem>();
    other->url_ = QStringLiteral("https://other.example/");
    SystemLogCapture log;
    CacheDeletion::Outcome outcome;
    {
        const DatabaseSession session;
        SqliteDatabase &db = session.database();
        // A transaction already open refuses the run's own.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("BEGIN")));
        std::vector<CacheItemPtr> selection = items_;
        selection.push_back(other);
        outcome = CacheDeletion::run(selection);
        db.executeUpdate(QStringLiteral("ROLLBACK"));
    }
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("Err 1: cannot start a transaction within a transaction")});
    EXPECT_EQ(outcome.databaseError, 1);
    EXPECT_EQ(outcome.deleted, std::vector<CacheItemPtr>{other});
    for (const CacheItemPtr &item : items_)
        expectWhole(item);
}

TEST_F(CacheDeletionTest, AStopBetweenEntriesKeepsWhatWasDeleted)
{
    makeCache(6);
    int asked = 0;
    const CacheDeletion::Outcome outcome = run(items_, [&asked] { return ++asked > 3; });
    EXPECT_FALSE(outcome.databaseError);
    EXPECT_EQ(outcome.deleted, std::vector<CacheItemPtr>(items_.begin(), items_.begin() + 3));
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i < 3)
            expectGone(items_[i]);
        else
            expectWhole(items_[i]);
    }
}

} // namespace
