#include "platform/MimeRegistry.h"
#include "platform/OperationQueue.h"
#include "platform/PropertyList.h"
#include "platform/SqliteDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tessaly;

namespace {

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
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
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
    queue.setCountObserver([&](int count) {
        std::lock_guard lock(countsMutex);
        counts.push_back(count);
    });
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
    EXPECT_EQ(counts.back(), 0);
}

TEST(SqliteDatabase, OpensOnlyExistingFilesAndBindsArguments)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("test.db");
    SqliteDatabase db(path);
    EXPECT_FALSE(db.open());
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(db.open(true));
    ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (id INTEGER, name TEXT, body BLOB)"));
    ASSERT_TRUE(
        db.executeUpdate("INSERT INTO t VALUES (?, ?, ?)", {1, QString("it's"), QByteArray("ab\0c", 4)}));
    ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (?, ?, ?)", {2, QVariant(), QVariant()}));
    EXPECT_EQ(db.tableExists("t"), std::optional<bool>(true));
    EXPECT_EQ(db.tableExists("T"), std::optional<bool>(true));
    EXPECT_EQ(db.tableExists("u"), std::optional<bool>(false));
    EXPECT_EQ(db.columnExists("name", "t"), std::optional<bool>(true));
    EXPECT_EQ(db.columnExists("NAME", "t"), std::optional<bool>(true));
    EXPECT_EQ(db.columnExists("other", "t"), std::optional<bool>(false));
    EXPECT_EQ(db.columnExists("name", "u"), std::optional<bool>(false));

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

    EXPECT_FALSE(db.executeQuery("SELECT * FROM missing"));
    EXPECT_TRUE(db.hadError());
    EXPECT_EQ(db.lastErrorCode(), 1);
    EXPECT_TRUE(db.lastErrorMessage().contains("missing"));

    // A result left open when the connection closes is ended, not left dangling.
    db.setShouldCacheStatements(true);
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
    EXPECT_FALSE(db.executeUpdate("INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(db.executeUpdate("SELECT * FROM missing"));
    // A rollback or any later statement that succeeds leaves the latest failure as it was.
    ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (2)"));
    EXPECT_FALSE(db.hadError());
    ASSERT_TRUE(db.lastFailure());
    EXPECT_EQ(db.lastFailure()->code, 1);
    EXPECT_EQ(db.lastFailure()->message, QStringLiteral("no such table: missing"));
    db.close();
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
    reader.setBusyTimeout(std::chrono::milliseconds(50));
    ASSERT_TRUE(reader.open());
    ASSERT_TRUE(writer.executeUpdate("BEGIN EXCLUSIVE"));
    EXPECT_EQ(reader.tableExists("t"), std::nullopt);
    EXPECT_EQ(reader.columnExists("id", "t"), std::nullopt);
    EXPECT_EQ(reader.lastErrorCode(), 5);
    ASSERT_TRUE(writer.executeUpdate("COMMIT"));
    EXPECT_EQ(reader.tableExists("t"), std::optional<bool>(true));
    EXPECT_EQ(reader.columnExists("id", "t"), std::optional<bool>(true));
}

TEST(SqliteDatabase, KnowsWhetherATransactionIsOpen)
{
    QTemporaryDir dir;
    SqliteDatabase db(dir.filePath("t.db"));
    EXPECT_FALSE(db.isInTransaction()); // not open
    ASSERT_TRUE(db.open(true));
    EXPECT_FALSE(db.isInTransaction());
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
    if (rows) {
        EXPECT_FALSE(rows->next());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(reader.lastErrorCode(), 5);
    EXPECT_TRUE(reader.hadError());
}

TEST(PropertyList, ReadsBinaryAndXmlAndRefusesJunk)
{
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
    plist_free(root);

    for (QByteArray bytes : {QByteArray(bin, binLength), QByteArray(xml, xmlLength)}) {
        const auto value = PropertyList::read(bytes);
        ASSERT_TRUE(value);
        const QVariantList list = value->toMap().value("Array").toList();
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list[0].toString(), "first");
        EXPECT_EQ(list[1].toLongLong(), 42);
    }
    free(bin);
    free(xml);
    EXPECT_FALSE(PropertyList::read(QByteArray()));
    EXPECT_FALSE(PropertyList::read(QByteArray("bplist00\xff\xff\xff", 11)));
    EXPECT_FALSE(PropertyList::read(QByteArray("not a property list")));
}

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
    EXPECT_TRUE(MimeRegistry::preferredIdentifierForMimeType("text/html; charset=utf-8").startsWith("dyn."));
}

} // namespace
