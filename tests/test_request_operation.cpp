// The database half of a search: layouts, pages, cancellation, errors and LIKE matching.
#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "cache/DatabaseSession.h"
#include "cache/Util.h"
#include "cachewriter/CacheDbBuilder.h"
#include "operations/RequestOperation.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"
#include "support/ApplicationCacheTest.h"
#include "support/DatabaseFixture.h"
#include "support/EventLoop.h"
#include "support/RecordingDelegate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

// The exact log line the tests expect when the database file cannot be opened; captured logs are
// compared with it line for line.
const QString kCouldNotOpen = QStringLiteral("Could not open db.");

// Entries i = 0..count-1 with distinct time stamps, entry i newer than entry i-1.
std::vector<CacheDbEntry> numberedEntries(int count, const QString &type = QStringLiteral("text/css"))
{
    // Entries are built in order, so entry i gets the i-th key and the i-th second after the
    // start.
    std::vector<CacheDbEntry> entries;
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        CacheDbEntry entry;
        entry.requestKey = QStringLiteral("https://host/file%1.css").arg(i);
        // The fixed-width format makes text order match time order, so entry 1233 of 1234 is
        // listed first and entry 0 last.
        entry.timeStamp = start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        entry.headers = {{QStringLiteral("Content-Type"), type}};
        entry.body = QByteArray("b");
        entries.push_back(entry);
    }
    return entries;
}

// Runs statements on a database with a connection of its own.
void execute(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    // Opening without SQLITE_OPEN_CREATE makes a missing file fail this assertion instead of
    // leaving an empty database behind. ASSERT_EQ in a void function returns from it, so nothing
    // is executed then.
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // sqlite3_exec runs each statement of a semicolon-separated script in turn, which lets one
    // call rename a table and create a view in its place.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Each test builds a cache with the inherited makeCache or points the shared manager at a folder,
// runs an operation and checks what a RecordingDelegate received, what was logged, and that the
// database is given back.
class RequestOperationTest : public ApplicationCacheTest {
protected:
    // A cache folder without Cache.db.
    void pointAt(const QString &folder)
    {
        Util::setSafariCachePathForTesting(folder);
        // The shared manager keeps its probe answers until reset, so without this call a new
        // folder would be judged by answers learnt from the last one.
        DatabaseManager::sharedManager().resetForTesting();
    }

    std::shared_ptr<RequestOperation> makeOperation(const QString &search, const QString &filter = {},
                                                    std::uint64_t searchId = 7)
    {
        // The search id defaults to 7, which is the id the layout test expects to see on every
        // posted batch.
        return std::make_shared<RequestOperation>(SearchRequest{search, filter, searchId, delegate_});
    }

    // Runs a search on a thread of its own, as the search queue does, and delivers what it posted.
    void run(const std::shared_ptr<RequestOperation> &operation)
    {
        // main() runs to completion on this thread; the join means every post the operation makes
        // is queued before the queue is drained.
        std::thread thread([operation] { operation->main(); });
        thread.join();
        // Delegate calls are posted to the main queue and only reach delegate_ once it is drained
        // here, on the test thread.
        drainMainQueue();
    }

    RecordingDelegate &search(const QString &text, const QString &filter = {})
    {
        // A fresh delegate per search keeps batches from earlier searches in the same test out of
        // the result; makeOperation then binds the operation to it.
        delegate_ = std::make_shared<RecordingDelegate>();
        run(makeOperation(text, filter));
        return *delegate_;
    }

    // Held as a shared pointer so a test can drop the last strong reference and check that posted
    // calls do not keep the delegate alive.
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(RequestOperationTest, ListsEveryLayoutNewestFirst)
{
    for (const CacheDbLayout layout :
         {CacheDbLayout::TwoTables, CacheDbLayout::ReceiverTable, CacheDbLayout::ReceiverTableWithDataOnFS}) {
        // Each pass expects only its own three entries, so makeCache must hand out a new database
        // for every layout.
        CacheDbBuilder &builder = makeCache(layout);
        CacheDbEntry old;
        old.requestKey = QStringLiteral("https://host/old.png");
        old.timeStamp = QStringLiteral("2019-01-01 00:00:00");
        old.headers = {{QStringLiteral("Content-Type"), QStringLiteral("image/png")}};
        old.body = QByteArray(3, 'p');
        CacheDbEntry onDisk;
        // The bracketed suffix is expected to be gone from the listed URL.
        onDisk.requestKey = QStringLiteral("https://host/new.js[partition]");
        onDisk.timeStamp = QStringLiteral("2021-01-01 00:00:00");
        onDisk.isDataOnFS = true;
        // In the layout with data on disk, the 40-byte body lives in a file of this name under the
        // builder's data folder.
        onDisk.fsCachedDataName = "BODY-FILE";
        onDisk.body = QByteArray(40, 'j');
        CacheDbEntry bodiless;
        bodiless.requestKey = QStringLiteral("https://host/no-body-row");
        // An entry with no body row at all, present in every layout but never expected in the
        // listing.
        bodiless.hasBodyRow = false;
        ASSERT_EQ(builder.addEntries({old, onDisk, bodiless}).size(), 3u);

        SystemLogCapture log;
        // An empty search text matches every entry.
        RecordingDelegate &result = search(QString());
        // Three rows are far below a full page of 500, so a single batch ends the run.
        ASSERT_EQ(result.batches.size(), 1u) << int(layout);
        EXPECT_EQ(result.batches[0].searchId, 7u);
        // The entry without a body row is joined away in the layouts that keep bodies apart, and
        // has no blob row at all in the two-table layout.
        EXPECT_EQ(result.urls(), (QStringList{QStringLiteral("https://host/new.js"),
                                              QStringLiteral("https://host/old.png")}));
        // Results come as interface pointers; only the concrete CacheItem exposes the on-disk path
        // checked below.
        const auto newest = std::dynamic_pointer_cast<CacheItem>(result.batches[0].results[0]);
        ASSERT_TRUE(newest);
        if (layout == CacheDbLayout::ReceiverTableWithDataOnFS) {
            EXPECT_EQ(newest->fsCachedDataPath(),
                      QDir(builder.fsCachedDataFolder()).filePath(QStringLiteral("BODY-FILE")));
            EXPECT_EQ(newest->size(), 40);
        } else {
            EXPECT_TRUE(newest->fsCachedDataPath().isEmpty());
            EXPECT_EQ(newest->size(), 9); // the stored name
        }
        EXPECT_EQ(result.batches[0].results[1]->type(), QStringLiteral("image/png"));
        EXPECT_TRUE(result.errors.empty());
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
        // After the run, the shared connection must be closed and its lock free again.
        EXPECT_TRUE(databaseIsReleased());
    }
}

// Pages hold 500 rows and only a short page ends the run. Exactly 500 entries therefore give a
// full page followed by an empty one, and no entries still give one empty batch. 1234 entries give
// 500, 500 and then a short 234.
TEST_F(RequestOperationTest, ReadsPagesOf500UntilAShortPage)
{
    const struct {
        int entries;
        std::vector<size_t> batches;
    } cases[] = {
        {0, {0}}, {499, {499}}, {500, {500, 0}}, {1000, {500, 500, 0}}, {1234, {500, 500, 234}},
    };
    for (const auto &c : cases) {
        CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
        ASSERT_EQ(builder.addEntries(numberedEntries(c.entries)).size(), size_t(c.entries));
        // Every key contains "file", so all entries match.
        RecordingDelegate &result = search(QStringLiteral("file"));
        EXPECT_EQ(result.batchSizes(), c.batches) << c.entries;
        QStringList expected;
        // Newest first: from entry count-1 down to entry 0.
        for (int i = c.entries - 1; i >= 0; --i)
            expected << QStringLiteral("https://host/file%1.css").arg(i);
        EXPECT_EQ(result.urls(), expected) << c.entries;
    }
}

// The type filter is applied to rows already paged, so a page with no match still posts an empty
// batch and the run goes on. Newest first, the 1234 rows fill page one with entries 1233..734 and
// page two with 733..234, leaving entries 233..0, the 234 images, to make up the short third page.
TEST_F(RequestOperationTest, TheTypeFilterNeverEndsARunEarly)
{
    // The 234 oldest entries are images; the newer pages hold none.
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTable);
    std::vector<CacheDbEntry> entries = numberedEntries(1234);
    for (int i = 0; i < 234; ++i)
        entries[size_t(i)].headers = {{QStringLiteral("Content-Type"), QStringLiteral("image/gif")}};
    ASSERT_EQ(builder.addEntries(entries).size(), entries.size());
    // The filter is a pattern matched against the content type; "^image/" anchors it at the start.
    RecordingDelegate &result = search(QString(), QStringLiteral("^image/"));
    EXPECT_EQ(result.batchSizes(), (std::vector<size_t>{0, 0, 234}));
}

// Keys are built so that LIKE wildcards have something to hit: "_" stands for any one character,
// so "a_b" also finds "axb", and "%" for any run, so "100%" finds "100x" as well.
TEST_F(RequestOperationTest, LikeMatchesWithWildcardsAndAsciiCaseOnly)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    const QStringList keys{
        QStringLiteral("https://host/it's.js"), QStringLiteral("https://host/100%25.js"),
        QStringLiteral("https://host/100x.js"), QStringLiteral("https://host/a_b.js"),
        QStringLiteral("https://host/axb.js"),  QStringLiteral("https://host/ABC.js"),
        QStringLiteral("https://host/café.js"), QStringLiteral("https://host/CAFÉ.js"),
    };
    std::vector<CacheDbEntry> entries;
    for (const QString &key : keys) {
        CacheDbEntry entry;
        entry.requestKey = key;
        entries.push_back(entry);
    }
    // These entries carry no time stamps, so their listing order is not what this test checks.
    ASSERT_EQ(builder.addEntries(entries).size(), entries.size());

    const auto matches = [&](const QString &text) {
        SystemLogCapture log;
        // Each call makes a fresh delegate, so the URLs are only those of this one search.
        RecordingDelegate &result = search(text);
        EXPECT_TRUE(result.errors.empty()) << text.toStdString();
        EXPECT_TRUE(log.lines().isEmpty()) << text.toStdString();
        QStringList urls = result.urls();
        // Sorting makes the comparison independent of the order in which rows with equal time
        // stamps come back.
        urls.sort();
        return urls;
    };
    EXPECT_EQ(matches(QStringLiteral("it's")), QStringList{QStringLiteral("https://host/it's.js")});
    EXPECT_EQ(matches(QStringLiteral("abc")), QStringList{QStringLiteral("https://host/ABC.js")});
    EXPECT_EQ(matches(QStringLiteral("a_b")),
              (QStringList{QStringLiteral("https://host/a_b.js"), QStringLiteral("https://host/axb.js")}));
    EXPECT_EQ(matches(QStringLiteral("100%")), (QStringList{QStringLiteral("https://host/100%25.js"),
                                                            QStringLiteral("https://host/100x.js")}));
    EXPECT_EQ(matches(QStringLiteral("café")), QStringList{QStringLiteral("https://host/café.js")});
    EXPECT_EQ(matches(QStringLiteral("CAFÉ")), QStringList{QStringLiteral("https://host/CAFÉ.js")});
    // ASCII letters fold, the accented one matches only itself.
    EXPECT_EQ(matches(QStringLiteral("cafÉ")), QStringList{QStringLiteral("https://host/CAFÉ.js")});
    EXPECT_EQ(matches(QStringLiteral("CAFé")), QStringList{QStringLiteral("https://host/café.js")});
    // Quote characters are taken as text: strings shaped like SQL match no key and give no error
    // or log line.
    EXPECT_EQ(matches(QStringLiteral("' OR 1=1 --")), QStringList());
    EXPECT_EQ(matches(QStringLiteral("%' OR '1'='1")), QStringList());
    // The empty text matches all eight keys.
    EXPECT_EQ(matches(QString()).size(), keys.size());
}

TEST_F(RequestOperationTest, CancelledBeforeTheLockDoesNothing)
{
    // Cancelled before main() starts, the operation must not even try the open; an empty log
    // proves that no open was attempted.
    pointAt(dir_.filePath(QStringLiteral("missing"))); // an open would log
    auto operation = makeOperation(QString());
    operation->cancel();
    SystemLogCapture log;
    run(operation);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(delegate_->events.isEmpty());
    EXPECT_TRUE(databaseIsReleased());
}

TEST_F(RequestOperationTest, CancelledWhileWaitingForTheLockNeverOpens)
{
    pointAt(dir_.filePath(QStringLiteral("missing")));
    DatabaseManager &manager = DatabaseManager::sharedManager();
    auto operation = makeOperation(QString());
    SystemLogCapture log;
    // The manager's lock is held by the test thread, so main() blocks at the start of its session.
    manager.lock().lock();
    std::thread thread([operation] { operation->main(); });
    // If the thread has not reached the lock by now, the cancel simply comes earlier, and the
    // expected outcome is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the search now waits for the lock
    operation->cancel();
    // Once it gets the lock, the operation must see the cancel and stop before opening; an open
    // would log the missing file.
    manager.lock().unlock();
    thread.join();
    drainMainQueue();
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(delegate_->events.isEmpty());
    EXPECT_TRUE(databaseIsReleased());
}

TEST_F(RequestOperationTest, CancelledMidPageDropsThatPageAndPostsNothingMore)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    std::vector<CacheDbEntry> entries = numberedEntries(1234);
    // The 700th newest row is read in the second page; reading it logs, and the log cancels.
    entries[1234 - 700].responseObject = QByteArray("damaged");
    ASSERT_EQ(builder.addEntries(entries).size(), entries.size());

    auto operation = makeOperation(QString());
    int plistErrors = 0;
    // The sink runs on the search thread, so the cancel lands while the second page is being read;
    // setSink hands back the sink it replaces.
    const SystemLog::Sink previous = SystemLog::setSink([&](const QString &line) {
        if (line == QLatin1String("Error reading plist")) {
            ++plistErrors;
            operation->cancel();
        }
    });
    run(operation);
    // Restores the previous sink so logging in later tests goes where it did before.
    SystemLog::setSink(previous);
    EXPECT_EQ(plistErrors, 1);
    // Only the first full page is posted: the page being read when the cancel came is dropped, and
    // no third page is read.
    EXPECT_EQ(delegate_->batchSizes(), std::vector<size_t>{500});
    EXPECT_TRUE(delegate_->errors.empty());
    EXPECT_TRUE(databaseIsReleased());
}

TEST_F(RequestOperationTest, ADatabaseThatCannotBeOpenedIsOnlyLogged)
{
    pointAt(dir_.filePath(QStringLiteral("missing")));
    SystemLogCapture log;
    run(makeOperation(QString()));
    // Exactly one log line, with no delegate call at all: a failed open is only logged.
    EXPECT_EQ(log.lines(), QStringList{kCouldNotOpen});
    EXPECT_TRUE(delegate_->events.isEmpty());
    // The failed open must not create the database in the missing folder.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("missing/Cache.db"))));
    EXPECT_TRUE(databaseIsReleased());
}

TEST_F(RequestOperationTest, AQueryThatCannotRunPostsAnEmptyBatchAndOneAlert)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTable);
    builder.addEntries(numberedEntries(3));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(builder.databasePath().toUtf8().constData(), &db), SQLITE_OK);
    // With the blob table gone, the search query cannot even be prepared.
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE cfurl_cache_blob_data", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    SystemLogCapture log;
    run(makeOperation(QString()));
    const QString line = QStringLiteral("Err 1: no such table: cfurl_cache_blob_data");
    // The error is logged as "Err", the SQLite result code (1, SQLITE_ERROR), then SQLite's
    // message; the line is expected twice here.
    EXPECT_EQ(log.lines(), (QStringList{line, line}));
    // The run posts one empty batch and then a single alert carrying the result code.
    EXPECT_EQ(delegate_->events, (QStringList{QStringLiteral("batch"), QStringLiteral("alert")}));
    EXPECT_EQ(delegate_->batchSizes(), std::vector<size_t>{0});
    EXPECT_EQ(delegate_->errors, std::vector<qint32>{SQLITE_ERROR});
    EXPECT_TRUE(databaseIsReleased());
}

TEST_F(RequestOperationTest, AnErrorWhileSteppingPostsTheRowsReadBeforeItAndThenTheAlert)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    ASSERT_EQ(builder.addEntries(numberedEntries(10)).size(), 10u);
    // The blob table becomes a view whose row of entry 7, the fourth newest, fails when it is read.
    execute(builder.databasePath(),
            "ALTER TABLE cfurl_cache_blob_data RENAME TO blobs; CREATE VIEW cfurl_cache_blob_data AS "
            "SELECT entry_ID, CASE WHEN entry_ID = 7 THEN json('{') ELSE response_object END AS "
            "response_object FROM blobs");
    // The view makes json() fail while that row is being stepped, after the statement was prepared
    // successfully.
    SystemLogCapture log;
    run(makeOperation(QString()));
    // Rows read before the failing step are still posted, newest first.
    EXPECT_EQ(delegate_->urls(),
              (QStringList{QStringLiteral("https://host/file9.css"), QStringLiteral("https://host/file8.css"),
                           QStringLiteral("https://host/file7.css")}));
    EXPECT_EQ(delegate_->events, (QStringList{QStringLiteral("batch"), QStringLiteral("alert")}));
    EXPECT_EQ(delegate_->errors, std::vector<qint32>{SQLITE_ERROR});
    // The query itself could run: only the error after the page is logged.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Err 1: malformed JSON")});
    EXPECT_TRUE(databaseIsReleased());
}

TEST_F(RequestOperationTest, ABusyDatabaseEndsWithTheBusyCode)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    builder.addEntries(numberedEntries(3));
    DatabaseManager &manager = DatabaseManager::sharedManager();
    // A short busy timeout keeps the test quick; the run must wait at least this long before
    // giving up.
    manager.database().setBusyTimeout(std::chrono::milliseconds(300));

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(builder.databasePath().toUtf8().constData(), &other), SQLITE_OK);
    // The other connection's exclusive transaction keeps every read of the file busy until it
    // commits.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    SystemLogCapture log;
    QElapsedTimer timer;
    timer.start();
    run(makeOperation(QString()));
    EXPECT_GE(timer.elapsed(), 300);
    // The schema probe could not answer: the run ends there instead of querying a guessed layout.
    EXPECT_EQ(delegate_->events, QStringList{QStringLiteral("alert")});
    EXPECT_EQ(delegate_->errors, std::vector<qint32>{SQLITE_BUSY});
    // 5 is SQLITE_BUSY, the code the alert carries.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Err 5: database is locked")});

    // Nothing about the tables was learnt while the database was busy: once it is free, all is listed.
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    RecordingDelegate &result = search(QString());
    // All three entries in one batch show that the layout was probed afresh now rather than taken
    // from the busy run.
    EXPECT_EQ(result.batchSizes(), std::vector<size_t>{3});
    EXPECT_TRUE(result.errors.empty());
    EXPECT_TRUE(databaseIsReleased());
}

TEST_F(RequestOperationTest, AGoneTargetReceivesNothing)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::TwoTables);
    builder.addEntries(numberedEntries(2));
    auto operation = makeOperation(QString());
    // A weak pointer sees whether anything else still owns the delegate, without owning it itself.
    const std::weak_ptr<RecordingDelegate> watched = delegate_;
    std::thread thread([operation] { operation->main(); });
    thread.join();
    delegate_.reset();              // the controller goes away before the posted batch runs
    EXPECT_TRUE(watched.expired()); // neither the operation nor the posted call keeps it alive
    // The posted batch runs now and must find its target gone without touching it.
    drainMainQueue();
}

// ---- DatabaseManager: the path, the connection and the three probes ----

TEST_F(RequestOperationTest, TheDatabaseIsCacheDbInTheSafariCacheFolder)
{
    pointAt(dir_.filePath(QStringLiteral("safari")));
    DatabaseManager &manager = DatabaseManager::sharedManager();
    // The path is the cache folder followed by Cache.db.
    EXPECT_EQ(manager.databasePath(), dir_.filePath(QStringLiteral("safari/Cache.db")));
    EXPECT_EQ(manager.database().path(), manager.databasePath());
    // Both calls return the same connection object.
    EXPECT_EQ(&manager.database(), &DatabaseManager::sharedManager().database()); // made once
    // Asking for the path or the connection does not open it.
    EXPECT_FALSE(manager.database().isOpen());
}

TEST_F(RequestOperationTest, ThePermissionProbeStoresItsFirstAnswerAndNeverCreatesTheDatabase)
{
    // A folder without Cache.db: no, and no file is left behind.
    const QString folder = dir_.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(folder));
    pointAt(folder);
    DatabaseManager &manager = DatabaseManager::sharedManager();
    EXPECT_FALSE(manager.canOpenDatabase());
    // The probe must not create the file it checks for.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Cache.db"))));
    EXPECT_FALSE(manager.database().isOpen());

    // The refusal stands until the application starts again, even once the database is there.
    CacheDbBuilder builder(folder, CacheDbLayout::ReceiverTableWithDataOnFS);
    // The database now exists, but the stored no is returned without looking at it again.
    ASSERT_TRUE(builder.isValid());
    EXPECT_FALSE(manager.canOpenDatabase());

    // So does a yes.
    manager.resetForTesting();
    // After a reset the probe asks afresh, says yes, and closes what it opened.
    EXPECT_TRUE(manager.canOpenDatabase());
    EXPECT_FALSE(manager.database().isOpen());
    ASSERT_TRUE(QFile::remove(builder.databasePath()));
    // The file is gone, yet the stored yes stands.
    EXPECT_TRUE(manager.canOpenDatabase());
}

TEST_F(RequestOperationTest, ThePermissionProbeAnswersAtOnceWhileAnotherConnectionHoldsTheDatabase)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(builder.databasePath().toUtf8().constData(), &other), SQLITE_OK);
    // An exclusive transaction elsewhere would make any read wait until the busy limit runs out.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    QElapsedTimer timer;
    timer.start();
    // The busy limit stays at its 10 s: the open itself must not wait on it.
    EXPECT_TRUE(DatabaseManager::sharedManager().canOpenDatabase());
    // Well under the busy limit, so the probe's open did not wait for the other connection.
    EXPECT_LT(timer.elapsed(), 5000);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

TEST_F(RequestOperationTest, ASessionHoldsTheLockFromBeforeItsOpenUntilAfterItsClose)
{
    makeCache(CacheDbLayout::TwoTables);
    DatabaseManager &manager = DatabaseManager::sharedManager();
    // The check runs on a thread of its own: the inner session below takes the lock again on the
    // test thread, so a try_lock from that thread could not show whether it is held.
    const auto heldElsewhere = [&manager] {
        return std::async(std::launch::async,
                          [&manager] {
                              // If the lock was free it is given back at once, so the check itself
                              // leaves nothing held.
                              const bool free = manager.lock().try_lock();
                              if (free)
                                  manager.lock().unlock();
                              return !free;
                          })
            .get();
    };
    {
        // A session takes the manager's lock and then opens the shared connection.
        const DatabaseSession outer;
        ASSERT_TRUE(outer.isOpen());
        EXPECT_TRUE(heldElsewhere());
        {
            // A nested session on the same thread must take the lock again without blocking.
            const DatabaseSession inner;
            EXPECT_TRUE(inner.isOpen());
        }
        // Closing is left to the outermost session, so the connection outlives the inner one.
        EXPECT_TRUE(manager.database().isOpen()) << "the inner session closed the outer one's connection";
    }
    EXPECT_FALSE(manager.database().isOpen());
    // Once the outer session ends, both the connection and the lock are released.
    EXPECT_FALSE(heldElsewhere());

    SystemLogCapture log;
    {
        // No longer wanted once the lock is held: nothing is opened or logged.
        const DatabaseSession unwanted([] { return false; });
        EXPECT_FALSE(unwanted.isOpen());
        EXPECT_FALSE(manager.database().isOpen());
        EXPECT_TRUE(heldElsewhere());
    }
    pointAt(dir_.filePath(QStringLiteral("missing")));
    {
        // With the folder missing, the session's open fails and logs.
        const DatabaseSession failed;
        EXPECT_FALSE(failed.isOpen());
    }
    // A single line in all: only the failed session logged anything.
    EXPECT_EQ(log.lines(), QStringList{kCouldNotOpen});
    EXPECT_TRUE(databaseIsReleased());
}

TEST_F(RequestOperationTest, ThePermissionProbeOfAnOpenConnectionAnswersYesAndLeavesItOpen)
{
    makeCache(CacheDbLayout::TwoTables);
    DatabaseManager &manager = DatabaseManager::sharedManager();
    // Holding the manager's lock while opening the connection directly, as a session would.
    std::lock_guard lock(manager.lock());
    ASSERT_TRUE(manager.database().open());
    // The file goes: a real probe would fail now.
    ASSERT_TRUE(QFile::remove(builder_->databasePath()));
    // With the connection already open, the probe answers yes without trying the file again.
    EXPECT_TRUE(manager.canOpenDatabase());
    EXPECT_TRUE(manager.database().isOpen());
    // Closed while the lock_guard still holds the lock, which is released only at the end of the
    // scope.
    manager.database().close();
}

TEST_F(RequestOperationTest, SchemaProbesAnswerForEachLayoutAndLeaveTheConnectionAsTheyFoundIt)
{
    // Each layout with what the table probe and the column probe should answer.
    const struct {
        CacheDbLayout layout;
        bool receiverTable, dataOnFS;
    } cases[] = {
        {CacheDbLayout::TwoTables, false, false},
        {CacheDbLayout::ReceiverTable, true, false},
        {CacheDbLayout::ReceiverTableWithDataOnFS, true, true},
    };
    for (const auto &c : cases) {
        makeCache(c.layout);
        DatabaseManager &manager = DatabaseManager::sharedManager();
        // Asked first, the column probe answers the table's question on the way.
        EXPECT_EQ(manager.isDataOnFSColumnExists(), c.dataOnFS) << int(c.layout);
        // A probe that had to open the connection closes it again.
        EXPECT_FALSE(manager.database().isOpen());
        EXPECT_EQ(manager.receiverTableExists(), c.receiverTable) << int(c.layout);
        EXPECT_FALSE(manager.database().isOpen());

        // Asked while the connection is open, they leave it open.
        manager.resetForTesting();
        std::lock_guard lock(manager.lock());
        ASSERT_TRUE(manager.database().open());
        EXPECT_EQ(manager.receiverTableExists(), c.receiverTable) << int(c.layout);
        EXPECT_EQ(manager.isDataOnFSColumnExists(), c.dataOnFS) << int(c.layout);
        // A probe that found the connection open leaves it open.
        EXPECT_TRUE(manager.database().isOpen());
        // Closed before the lock_guard of this pass releases the lock.
        manager.database().close();
    }
}

TEST_F(RequestOperationTest, SchemaProbesStoreNothingUntilTheDatabaseOpensAndThenNeverChange)
{
    const QString folder = dir_.filePath(QStringLiteral("later"));
    pointAt(folder);
    DatabaseManager &manager = DatabaseManager::sharedManager();
    // No database yet: both probes answer no, and neither answer is stored.
    EXPECT_FALSE(manager.receiverTableExists());
    EXPECT_FALSE(manager.isDataOnFSColumnExists());
    // Asking must not create the file.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Cache.db"))));

    // The database appears: asked again, the probes answer from it and keep the answer.
    {
        // The builder goes out of scope at the end of the block, but the database file stays for
        // the probes below.
        CacheDbBuilder builder(folder, CacheDbLayout::ReceiverTableWithDataOnFS);
        ASSERT_TRUE(builder.isValid());
    }
    // Asked again, the probes now read the new database.
    EXPECT_TRUE(manager.receiverTableExists());
    EXPECT_TRUE(manager.isDataOnFSColumnExists());
    {
        // The database is rebuilt in the layout that has neither table nor column.
        CacheDbBuilder builder(folder, CacheDbLayout::TwoTables);
        ASSERT_TRUE(builder.isValid());
    }
    // The stored yes answers stand although the rebuilt database would answer no.
    EXPECT_TRUE(manager.receiverTableExists());
    EXPECT_TRUE(manager.isDataOnFSColumnExists());
}

TEST_F(RequestOperationTest, SchemaProbesOfABusyDatabaseStoreNothing)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    DatabaseManager &manager = DatabaseManager::sharedManager();
    // 50 ms is enough for each probe to give up on the exclusive lock quickly.
    manager.database().setBusyTimeout(std::chrono::milliseconds(50));
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(builder.databasePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // A probe that cannot read the schema answers no and stores nothing.
    EXPECT_FALSE(manager.receiverTableExists());
    EXPECT_FALSE(manager.isDataOnFSColumnExists());
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // After the commit the probes read the schema and answer yes; asking the column first also
    // settles the table.
    EXPECT_TRUE(manager.isDataOnFSColumnExists());
    EXPECT_TRUE(manager.receiverTableExists());
}

} // namespace
