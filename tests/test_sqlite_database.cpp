// The SQLite connection: opening, binding, errors, busy databases, transactions and the page cache.
#include "platform/SqliteDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace tessaly;

namespace {

// open() with no argument refuses a missing file and leaves none behind, while open(true) creates
// it. The bound values cover an apostrophe in text, a four-byte blob with a NUL in its middle, and
// QVariant(), which binds NULL.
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
    // Table and column lookups ignore case, and a column asked of a table that does not exist is a
    // plain false rather than no answer.
    EXPECT_EQ(db.tableExists("t"), std::optional<bool>(true));
    EXPECT_EQ(db.tableExists("T"), std::optional<bool>(true));
    EXPECT_EQ(db.tableExists("u"), std::optional<bool>(false));
    EXPECT_EQ(db.columnExists("name", "t"), std::optional<bool>(true));
    EXPECT_EQ(db.columnExists("NAME", "t"), std::optional<bool>(true));
    EXPECT_EQ(db.columnExists("other", "t"), std::optional<bool>(false));
    EXPECT_EQ(db.columnExists("name", "u"), std::optional<bool>(false));

    // The apostrophe stays inside a bound pattern, so no quoting is needed. The row whose name is
    // NULL comes in through IS NULL, and intForColumn must be asked for the alias entry, not id.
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
    // NULL text reads back as a null QString, and a NULL blob as no value at all, which keeps it
    // apart from an empty blob.
    EXPECT_TRUE(rows->stringForColumn("name").isNull());
    EXPECT_FALSE(rows->bytesForColumn("body").has_value());
    EXPECT_FALSE(rows->next());
    rows->close();

    // A query on a missing table fails at once, with SQLite's generic error code 1 and a message
    // naming the table.
    EXPECT_FALSE(db.executeQuery("SELECT * FROM missing"));
    EXPECT_TRUE(db.hadError());
    EXPECT_EQ(db.lastErrorCode(), 1);
    EXPECT_TRUE(db.lastErrorMessage().contains("missing"));

    // A result left open when the connection closes is ended, not left dangling.
    db.setShouldCacheStatements(true);
    // Statement caching is on while this result is still being read. close must end the result
    // anyway, and after that next() gives false.
    auto open = db.executeQuery("SELECT id FROM t");
    ASSERT_TRUE(open && open->next());
    db.close();
    EXPECT_FALSE(open->next());
    EXPECT_FALSE(db.isOpen());
}

// hadError speaks only of the latest statement, while lastFailure keeps the most recent failure.
// Here the UNIQUE clash at id 1 is replaced by the missing-table error, and that error survives
// the successful insert of 2.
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
    // Reopening clears the kept failure.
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
    // The writer's exclusive lock holds the reader past its 50 ms busy timeout. Both schema
    // lookups therefore give nullopt rather than false, with SQLite's busy code 5, and once the
    // lock is committed the same calls answer true.
    ASSERT_TRUE(writer.executeUpdate("BEGIN EXCLUSIVE"));
    EXPECT_EQ(reader.tableExists("t"), std::nullopt);
    EXPECT_EQ(reader.columnExists("id", "t"), std::nullopt);
    EXPECT_EQ(reader.lastErrorCode(), 5);
    ASSERT_TRUE(writer.executeUpdate("COMMIT"));
    EXPECT_EQ(reader.tableExists("t"), std::optional<bool>(true));
    EXPECT_EQ(reader.columnExists("id", "t"), std::optional<bool>(true));
}

TEST(SqliteDatabase, ThePageCacheIsEnlargedOnceTheSchemaIsReadNotAtTheOpen)
{
    QTemporaryDir dir;
    SqliteDatabase db(dir.filePath("t.db"));
    ASSERT_TRUE(db.open(true));
    // Reads the connection's cache_size, or 0 when the query or its row fails. A negative
    // cache_size is in kibibytes, so -65536 asks for 64 MiB.
    const auto pageCache = [&db] {
        const std::unique_ptr<SqliteResultSet> rows = db.executeQuery("PRAGMA cache_size");
        return rows && rows->next() ? rows->intForColumn("cache_size") : 0;
    };
    // The first statement reads the schema; its answer was made before the setting.
    EXPECT_NE(pageCache(), -65536);
    EXPECT_EQ(pageCache(), -65536);
    db.close();
    ASSERT_TRUE(db.open());
    // As after the first open, the first statement reads the schema, and its answer is discarded.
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
    // A savepoint with no transaction around it starts one, and its release ends it. BEGIN then
    // opens a plain transaction.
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
    // The reader gets either no result or a result whose first step fails. Either way the wait
    // must cover most of the 200 ms timeout, with 150 ms as the floor to allow for timing slack.
    const auto start = std::chrono::steady_clock::now();
    auto rows = reader.executeQuery("SELECT id FROM t");
    if (rows) {
        EXPECT_FALSE(rows->next());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(reader.lastErrorCode(), 5);
    EXPECT_TRUE(reader.hadError());
}

} // namespace
