/*
 * Checks the platform layer: the operation queue's limit, cancellation, release and count
 * observers; the SQLite wrapper's opening, binding, schema questions, error reporting, busy
 * timeouts, page cache and transaction state; the property-list reader; and the MIME registry.
 * Queue tests drive gated operations across threads and wait on futures with bounded patience, so
 * a hang fails rather than stalls. SQLite tests work on files in temporary folders, often with two
 * connections on one file to produce a locked database. Property lists are written by libplist in
 * binary and XML form and read back through the wrapper.
 */
#include "platform/MimeRegistry.h"
#include "platform/OperationQueue.h"
#include "platform/PropertyList.h"
#include "platform/SqliteDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace tessaly;

namespace {

// Tracks overlap: running counts operations inside main(), peak keeps the most seen at once, and
// ran counts those finished, all in atomics owned by the test.
class RecordingOperation : public Operation {
public:
    explicit RecordingOperation(std::atomic<int> &running, std::atomic<int> &peak, std::atomic<int> &ran,
                                std::chrono::milliseconds work = std::chrono::milliseconds(20))
        : running_(running), peak_(peak), ran_(ran), work_(work)
    {
    }
    void main() override
    {
        const int now = ++running_;
        int seen = peak_.load();
        // compare_exchange_weak reloads seen when it fails, so the loop ends once peak is at least
        // now. For example, with two running and peak 1, it stores 2.
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
        // Sleeping lets other operations start during this one.
        std::this_thread::sleep_for(work_);
        --running_;
        ++ran_;
    }

private:
    std::atomic<int> &running_, &peak_, &ran_;
    std::chrono::milliseconds work_;
};

TEST(OperationQueue, RunsAtMostTheAllowedNumberAtOnce)
{
    for (int limit : {1, 2}) {
        std::atomic<int> running{0}, peak{0}, ran{0};
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(limit);
        for (int i = 0; i < 6; ++i)
            queue.addOperation(std::make_shared<RecordingOperation>(running, peak, ran));
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(ran.load(), 6);
        // Reaching the limit, not only staying below it, is expected.
        EXPECT_EQ(peak.load(), limit);
        EXPECT_EQ(queue.operationCount(), 0);
    }
}

TEST(OperationQueue, DropsOperationsCancelledBeforeTheyStartAndReportsCounts)
{
    std::atomic<int> running{0}, peak{0}, ran{0};
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::mutex countsMutex;
    std::vector<int> counts;
    // The mutex guards counts, which observers may append to from worker threads.
    const OperationQueue::CountObservation observation = queue.observeOperationCount([&](int count) {
        std::lock_guard lock(countsMutex);
        counts.push_back(count);
    });
    // The 100 ms first operation fills the single slot, leaving second queued when everything is
    // cancelled.
    auto first = std::make_shared<RecordingOperation>(running, peak, ran, std::chrono::milliseconds(100));
    queue.addOperation(first);
    auto second = std::make_shared<RecordingOperation>(running, peak, ran);
    queue.addOperation(second);
    EXPECT_EQ(queue.operationCount(), 2);
    queue.cancelAllOperations();
    EXPECT_TRUE(first->isCancelled());
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_LE(ran.load(), 1); // the first may have started; the second never runs
    std::lock_guard lock(countsMutex);
    ASSERT_FALSE(counts.empty());
    // The final report after draining must be 0.
    EXPECT_EQ(counts.back(), 0);
}

// Runs until its gate opens, then does what it was given; tells when it has started and ended.
class GatedOperation : public Operation {
public:
    explicit GatedOperation(std::shared_future<void> gate, std::function<void()> work = {})
        : gate_(std::move(gate)), work_(std::move(work))
    {
    }
    // Signals start before blocking on the gate, so a test knows the operation has a slot; work_
    // runs only once the gate opens.
    void main() override
    {
        started_.set_value();
        gate_.wait();
        if (work_)
            work_();
        ended_.set_value();
    }
    std::future<void> started() { return started_.get_future(); }
    std::future<void> ended() { return ended_.get_future(); }

private:
    std::shared_future<void> gate_;
    std::function<void()> work_;
    std::promise<void> started_, ended_;
};

// Bound on each wait; a stuck queue fails the check rather than hanging the suite.
constexpr auto kPatience = std::chrono::seconds(10);

// A zero limit asks only whether the future is ready already.
bool within(const std::future<void> &future, std::chrono::milliseconds limit = kPatience)
{
    return future.wait_for(limit) == std::future_status::ready;
}

TEST(OperationQueue, LettingGoNeitherCancelsNorWaitsAndTheWorkStillRuns)
{
    std::promise<void> gate;
    auto first = std::make_shared<GatedOperation>(gate.get_future().share());
    std::promise<void> open;
    open.set_value();
    auto second = std::make_shared<GatedOperation>(open.get_future().share());
    std::future<void> firstStarted = first->started(), firstEnded = first->ended(),
                      secondEnded = second->ended();

    auto queue = std::make_unique<OperationQueue>();
    queue->addOperation(first);
    queue->addOperation(second);
    ASSERT_TRUE(within(firstStarted));
    // Dropping the queue on a second thread keeps the gate reachable: if the destructor blocked on
    // the running operation, this thread still opens the gate below.
    std::future<void> letGo = std::async(std::launch::async, [&queue] { queue.reset(); });
    const bool returnedAtOnce = within(letGo, std::chrono::milliseconds(2000));
    gate.set_value();
    letGo.wait();

    EXPECT_TRUE(returnedAtOnce) << "letting the queue go waited for its running operation";
    EXPECT_TRUE(within(firstEnded));
    EXPECT_TRUE(within(secondEnded)) << "the operation queued behind it was dropped";
    EXPECT_FALSE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
}

TEST(OperationQueue, AWorkerThatHoldsTheLastReferenceLetsTheQueueGo)
{
    auto queue = std::make_shared<OperationQueue>();
    std::promise<void> gate;
    std::shared_ptr<OperationQueue> heldByTheWork = queue;
    // The work releases heldByTheWork, the queue's last owner after queue.reset(), so the queue is
    // destroyed from inside its own running operation.
    auto operation = std::make_shared<GatedOperation>(gate.get_future().share(),
                                                      [&heldByTheWork] { heldByTheWork.reset(); });
    std::future<void> ended = operation->ended();
    queue->addOperation(operation);
    queue.reset(); // from here on the running operation owns the queue alone
    gate.set_value();
    EXPECT_TRUE(within(ended));
    EXPECT_EQ(heldByTheWork, nullptr);
}

TEST(OperationQueue, ReleasedQueuesAreCancelledAndAwaitedAtShutDown)
{
    std::promise<void> gate;
    const std::shared_future<void> gateOpens = gate.get_future().share();
    auto running = std::make_shared<GatedOperation>(gateOpens);
    auto waiting = std::make_shared<GatedOperation>(gateOpens);
    std::future<void> started = running->started(), waitingEnded = waiting->ended();
    auto queue = std::make_unique<OperationQueue>();
    queue->addOperation(running);
    queue->addOperation(waiting);
    ASSERT_TRUE(within(started));
    queue.reset();

    std::future<void> shutDown =
        std::async(std::launch::async, [] { OperationQueue::cancelAndWaitForReleasedQueues(); });
    EXPECT_FALSE(within(shutDown, std::chrono::milliseconds(100)))
        << "did not wait for the running operation";
    // The running operation must be marked cancelled, yet shut-down still waits for it to end.
    EXPECT_TRUE(running->isCancelled());
    gate.set_value();
    EXPECT_TRUE(within(shutDown));
    // Checked without waiting: the queued operation was cancelled and never ran.
    EXPECT_FALSE(within(waitingEnded, std::chrono::milliseconds(0))) << "a cancelled queued operation ran";
}

TEST(OperationQueue, ACountObservationEndsExactlyOnce)
{
    OperationQueue queue;
    // The notice of the addition comes before the operation can end, so that the counts arrive in
    // order (notices from different threads may otherwise cross).
    const auto runOne = [&queue] {
        std::promise<void> gate;
        queue.addOperation(std::make_shared<GatedOperation>(gate.get_future().share()));
        gate.set_value();
        queue.waitUntilAllOperationsAreFinished();
    };

    std::atomic<int> firstCalls{0}, secondCalls{0};
    OperationQueue::CountObservation first = queue.observeOperationCount([&](int) { ++firstCalls; });
    OperationQueue::CountObservation second = queue.observeOperationCount([&](int) { ++secondCalls; });
    runOne();
    EXPECT_EQ(firstCalls, 2); // added, then ended
    EXPECT_EQ(secondCalls, 2);

    // Removing twice, and removing a moved-from registration, must not end anybody else's.
    first.remove();
    first.remove();
    // A moved-from registration removes nothing; moved keeps the live one.
    OperationQueue::CountObservation moved = std::move(second);
    second.remove();
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(moved.isActive());
    runOne();
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(secondCalls, 4);

    {
        // Leaving this scope must end the registration, so secondCalls stays at 4.
        const OperationQueue::CountObservation scoped = std::move(moved);
    }
    runOne();
    EXPECT_EQ(secondCalls, 4);

    // The export's pattern: the observer ends its own registration when the count reaches 0.
    std::atomic<int> selfCalls{0};
    OperationQueue::CountObservation self;
    // Self-removal during its own call must not wait on itself. Counts 1 then 0 give two calls,
    // and the registration is gone before the second run.
    self = queue.observeOperationCount([&](int count) {
        ++selfCalls;
        if (count == 0)
            self.remove();
    });
    runOne();
    runOne();
    EXPECT_EQ(selfCalls, 2);
    EXPECT_FALSE(self.isActive());
}

TEST(OperationQueue, RemovalWaitsForACallUnderWayAndMayOutliveTheQueue)
{
    auto queue = std::make_unique<OperationQueue>();
    std::promise<void> open;
    open.set_value();
    const std::thread::id mainThread = std::this_thread::get_id();
    std::promise<void> entered;
    std::atomic<bool> callEnded{false};
    OperationQueue::CountObservation observation = queue->observeOperationCount([&](int) {
        // Calls on the test's thread return at once; only a call from a worker thread blocks.
        if (std::this_thread::get_id() == mainThread)
            return;
        entered.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        callEnded = true;
    });
    queue->addOperation(std::make_shared<GatedOperation>(open.get_future().share()));
    ASSERT_TRUE(within(entered.get_future()));
    // Must return only after the worker's 200 ms call is done.
    observation.remove();
    EXPECT_TRUE(callEnded) << "removal returned while the observer was still running";

    OperationQueue::CountObservation late = queue->observeOperationCount([](int) {});
    queue->waitUntilAllOperationsAreFinished();
    // The registration outlives its queue and can still be removed afterwards.
    queue.reset();
    late.remove();
    EXPECT_FALSE(late.isActive());
}

TEST(SqliteDatabase, OpensOnlyExistingFilesAndBindsArguments)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("test.db");
    // Without true, open() must fail for a missing file and leave no file behind; open(true)
    // creates it.
    SqliteDatabase db(path);
    EXPECT_FALSE(db.open());
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(db.open(true));
    ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (id INTEGER, name TEXT, body BLOB)"));
    ASSERT_TRUE(
        db.executeUpdate("INSERT INTO t VALUES (?, ?, ?)", {1, QString("it's"), QByteArray("ab\0c", 4)}));
    // Null QVariants go in as SQL NULL and must read back as a null string and as no bytes.
    ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (?, ?, ?)", {2, QVariant(), QVariant()}));
    EXPECT_EQ(db.tableExists("t"), std::optional<bool>(true));
    // Table and column names match without regard to case, and a column of a missing table is
    // reported absent rather than unknown.
    EXPECT_EQ(db.tableExists("T"), std::optional<bool>(true));
    EXPECT_EQ(db.tableExists("u"), std::optional<bool>(false));
    EXPECT_EQ(db.columnExists("name", "t"), std::optional<bool>(true));
    EXPECT_EQ(db.columnExists("NAME", "t"), std::optional<bool>(true));
    EXPECT_EQ(db.columnExists("other", "t"), std::optional<bool>(false));
    EXPECT_EQ(db.columnExists("name", "u"), std::optional<bool>(false));

    // Columns are read by result name, so the alias entry is used; the bound pattern %'%' matches
    // the quote with no escaping in the SQL text.
    auto rows =
        db.executeQuery("SELECT id AS entry, name, body FROM t WHERE name LIKE ? OR name IS NULL ORDER BY id",
                        {QString("%'%")});
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->intForColumn("entry"), 1);
    EXPECT_EQ(rows->stringForColumn("name"), "it's");
    ASSERT_TRUE(rows->bytesForColumn("body"));
    EXPECT_EQ(rows->bytesForColumn("body")->size(), 4);
    ASSERT_TRUE(rows->next());
    EXPECT_TRUE(rows->stringForColumn("name").isNull());
    EXPECT_FALSE(rows->bytesForColumn("body").has_value());
    EXPECT_FALSE(rows->next());
    rows->close();

    // A statement that cannot be prepared gives no result set; 1 is SQLite's general error code,
    // and the message names the table.
    EXPECT_FALSE(db.executeQuery("SELECT * FROM missing"));
    EXPECT_TRUE(db.hadError());
    EXPECT_EQ(db.lastErrorCode(), 1);
    EXPECT_TRUE(db.lastErrorMessage().contains("missing"));

    // A result left open when the connection closes is ended, not left dangling.
    db.setShouldCacheStatements(true);
    // With statement caching on, this result is still open when the connection closes; after
    // close, next() must report no row.
    auto open = db.executeQuery("SELECT id FROM t");
    ASSERT_TRUE(open && open->next());
    db.close();
    EXPECT_FALSE(open->next());
    EXPECT_FALSE(db.isOpen());
}

TEST(SqliteDatabase, KeepsTheLatestFailureThroughLaterSuccessesUntilReopened)
{
    QTemporaryDir dir;
    SqliteDatabase db(dir.filePath("failures.db"));
    ASSERT_TRUE(db.open(true));
    ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (id INTEGER UNIQUE)"));
    ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(db.lastFailure());
    // A UNIQUE violation, then a missing table: only the later failure should be kept, with code 1
    // and its message.
    EXPECT_FALSE(db.executeUpdate("INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(db.executeUpdate("SELECT * FROM missing"));
    // A rollback or any later statement that succeeds leaves the latest failure as it was.
    ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (2)"));
    // hadError reflects only the last statement, which succeeded, while lastFailure still holds
    // the earlier failure.
    EXPECT_FALSE(db.hadError());
    ASSERT_TRUE(db.lastFailure());
    EXPECT_EQ(db.lastFailure()->code, 1);
    EXPECT_EQ(db.lastFailure()->message, QStringLiteral("no such table: missing"));
    db.close();
    // Reopening clears the stored failure.
    ASSERT_TRUE(db.open());
    EXPECT_FALSE(db.lastFailure());
}

TEST(SqliteDatabase, SchemaQuestionsOfABusyDatabaseHaveNoAnswer)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("busy.db");
    SqliteDatabase writer(path);
    ASSERT_TRUE(writer.open(true));
    ASSERT_TRUE(writer.executeUpdate("CREATE TABLE t (id INTEGER)"));
    SqliteDatabase reader(path);
    // A 50 ms busy timeout keeps the blocked questions short.
    reader.setBusyTimeout(std::chrono::milliseconds(50));
    ASSERT_TRUE(reader.open());
    // An exclusive transaction on the writer blocks the reader's schema reads.
    ASSERT_TRUE(writer.executeUpdate("BEGIN EXCLUSIVE"));
    // While locked, the answer is nullopt, meaning unknown rather than false; 5 is SQLite's busy
    // code.
    EXPECT_EQ(reader.tableExists("t"), std::nullopt);
    EXPECT_EQ(reader.columnExists("id", "t"), std::nullopt);
    EXPECT_EQ(reader.lastErrorCode(), 5);
    ASSERT_TRUE(writer.executeUpdate("COMMIT"));
    // Once the lock is gone, the same questions are answered.
    EXPECT_EQ(reader.tableExists("t"), std::optional<bool>(true));
    EXPECT_EQ(reader.columnExists("id", "t"), std::optional<bool>(true));
}

TEST(SqliteDatabase, ThePageCacheIsEnlargedOnceTheSchemaIsReadNotAtTheOpen)
{
    QTemporaryDir dir;
    SqliteDatabase db(dir.filePath("t.db"));
    ASSERT_TRUE(db.open(true));
    // Reads the current cache_size, or 0 when the query fails. A negative cache_size counts
    // kibibytes in SQLite, so -65536 means 65,536 KiB, 64 MiB of page cache.
    const auto pageCache = [&db] {
        const std::unique_ptr<SqliteResultSet> rows = db.executeQuery("PRAGMA cache_size");
        return rows && rows->next() ? rows->intForColumn("cache_size") : 0;
    };
    // The first statement reads the schema; its answer was made before the setting.
    EXPECT_NE(pageCache(), -65536);
    // The second read sees the setting applied once the first statement had loaded the schema.
    EXPECT_EQ(pageCache(), -65536);
    db.close();
    ASSERT_TRUE(db.open());
    // The first read after reopening loads the schema again and its answer is ignored.
    pageCache();
    EXPECT_EQ(pageCache(), -65536) << "each open gets the setting again";
}

TEST(SqliteDatabase, KnowsWhetherATransactionIsOpen)
{
    QTemporaryDir dir;
    SqliteDatabase db(dir.filePath("t.db"));
    EXPECT_FALSE(db.isInTransaction()); // not open
    ASSERT_TRUE(db.open(true));
    EXPECT_FALSE(db.isInTransaction());
    // A savepoint outside a transaction starts one, and releasing it ends it.
    ASSERT_TRUE(db.executeUpdate("SAVEPOINT s"));
    EXPECT_TRUE(db.isInTransaction());
    ASSERT_TRUE(db.executeUpdate("RELEASE s"));
    EXPECT_FALSE(db.isInTransaction());
    ASSERT_TRUE(db.executeUpdate("BEGIN"));
    EXPECT_TRUE(db.isInTransaction());
    db.close(); // a transaction left open ends with the connection
    ASSERT_TRUE(db.open());
    EXPECT_FALSE(db.isInTransaction());
}

TEST(SqliteDatabase, BusyDatabaseFailsWithCodeFiveAfterTheTimeout)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("busy.db");
    SqliteDatabase writer(path);
    ASSERT_TRUE(writer.open(true));
    ASSERT_TRUE(writer.executeUpdate("CREATE TABLE t (id INTEGER)"));
    ASSERT_TRUE(writer.executeUpdate("BEGIN EXCLUSIVE"));
    SqliteDatabase reader(path);
    reader.setBusyTimeout(std::chrono::milliseconds(200));
    ASSERT_TRUE(reader.open());
    const auto start = std::chrono::steady_clock::now();
    auto rows = reader.executeQuery("SELECT id FROM t");
    // Under the lock, the query may fail with no result set or give one whose first step fails;
    // either way no row may be read.
    if (rows) {
        EXPECT_FALSE(rows->next());
    }
    // At least 150 ms, a little under the 200 ms timeout to allow timer slack, shows the reader
    // waited for the lock before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(reader.lastErrorCode(), 5);
    EXPECT_TRUE(reader.hadError());
}

TEST(PropertyList, ReadsBinaryAndXmlAndRefusesJunk)
{
    // Builds the dictionary {Array: ["first", 42]} and writes it as binary and as XML, so the
    // reader is checked on both formats with the same content.
    plist_t root = plist_new_dict();
    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_new_string("first"));
    plist_array_append_item(array, plist_new_uint(42));
    plist_dict_set_item(root, "Array", array);
    char *bin = nullptr;
    uint32_t binLength = 0;
    plist_to_bin(root, &bin, &binLength);
    char *xml = nullptr;
    uint32_t xmlLength = 0;
    plist_to_xml(root, &xml, &xmlLength);
    // The tree is no longer needed once both byte forms exist; the buffers are released with free
    // after the checks.
    plist_free(root);

    for (QByteArray bytes : {QByteArray(bin, binLength), QByteArray(xml, xmlLength)}) {
        const auto value = PropertyList::read(bytes);
        ASSERT_TRUE(value);
        const QVariantList list = value->toMap().value("Array").toList();
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list[0].toString(), "first");
        // 42 was stored as an unsigned integer and must come back as that number in either format.
        EXPECT_EQ(list[1].toLongLong(), 42);
    }
    free(bin);
    free(xml);
    // Empty bytes, a "bplist00" header followed by only three more bytes, and plain text must all
    // give no value.
    EXPECT_FALSE(PropertyList::read(QByteArray()));
    EXPECT_FALSE(PropertyList::read(QByteArray("bplist00\xff\xff\xff", 11)));
    EXPECT_FALSE(PropertyList::read(QByteArray("not a property list")));
}

// Each MIME type becomes an identifier, then an extension: image/jpeg gives "jpg", whereas a type
// with a charset parameter, an unknown type and an empty text give none.
TEST(MimeRegistry, KnownTypesHaveExtensionsAndUnknownTextsHaveNone)
{
    struct Case {
        const char *mimeType;
        const char *extension;
    } cases[] = {
        {"image/png", "png"},
        {"application/pdf", "pdf"},
        {"text/html", "html"},
        {"image/jpeg", "jpg"},
        {"text/html; charset=utf-8", ""},
        {"application/x-unknown-thing", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        const QString identifier = MimeRegistry::preferredIdentifierForMimeType(c.mimeType);
        EXPECT_EQ(MimeRegistry::preferredExtensionForIdentifier(identifier), QString(c.extension))
            << c.mimeType;
    }
    // The type with a parameter still gets a "dyn." identifier, which has no extension.
    EXPECT_TRUE(MimeRegistry::preferredIdentifierForMimeType("text/html; charset=utf-8").startsWith("dyn."));
}

} // namespace
