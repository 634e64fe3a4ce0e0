// Bodies of database entries: preview images, exports and deletion, in every table layout.
#include "cache/BodyFiles.h"
#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "cachewriter/CacheDbBuilder.h"
#include "operations/RequestOperation.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"
#include "support/ApplicationCacheTest.h"
#include "support/DatabaseFixture.h"
#include "support/EventLoop.h"
#include "support/TestFiles.h"
#include "support/ThrowingSystemLog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

using namespace std::chrono_literals;

// Tests how cache items listed by a search show previews of their bodies, export them and delete
// themselves, across the layouts in kLayouts and, for file-stored bodies, the on-disk layout
// alone. Each test builds a cache with makeCache and addEntries, lists it through listed(), then
// calls previewImage, exportItemAtPath or deleteFromCache on the items. It checks the output
// files, the rows left (via rowsOf) and the log lines caught by SystemLogCapture. Some tests hold
// the database lock on one thread while a call runs asynchronously, to show which calls wait for
// it. Many end with databaseIsReleased, so failure paths must also close the shared connection and
// free the lock.
constexpr CacheDbLayout kLayouts[] = {CacheDbLayout::TwoTables, CacheDbLayout::ReceiverTable,
                                      CacheDbLayout::ReceiverTableWithDataOnFS};

// Collects every item of a search into a map by URL.
class Collector : public RequestOperationDelegate {
public:
    // Keys by URL, so a later item with the same URL replaces an earlier one; dynamic_pointer_cast
    // stores a null pointer for any result that is not a CacheItem.
    void addResults(const ResultBatch &batch) override
    {
        for (const CacheItemPtr &item : batch.results)
            items[item->url()] = std::dynamic_pointer_cast<CacheItem>(item);
    }
    // Database errors are ignored here; failures show up through the captured log and the
    // assertions instead.
    void showDatabaseError(qint32) override {}
    std::map<QString, std::shared_ptr<CacheItem>> items;
};

// Fixture helpers build entries, list them, count their rows, run raw SQL and delete under the
// lock; dir_ and builder_ are inherited from ApplicationCacheTest.
class CacheItemBody : public ApplicationCacheTest {
protected:
    static CacheDbEntry entry(const QString &name, const QString &type, const QByteArray &body)
    {
        CacheDbEntry entry;
        entry.requestKey = QStringLiteral("https://host/") + name;
        if (!type.isNull())
            entry.headers = {{QStringLiteral("Content-Type"), type}};
        entry.body = body;
        return entry;
    }

    // Marks the body as stored in a file named "FILE-" plus the name, e.g. "a.css" gives
    // "FILE-a.css", which the tests then look up under fsCachedDataFolder.
    static CacheDbEntry onDisk(const QString &name, const QString &type, const QByteArray &body)
    {
        CacheDbEntry e = entry(name, type, body);
        e.isDataOnFS = true;
        e.fsCachedDataName = "FILE-" + name.toUtf8();
        return e;
    }

    // Every entry as the search lists it, by file name.
    std::map<QString, std::shared_ptr<CacheItem>> listed()
    {
        // main() runs the search synchronously; drainMainQueue then delivers any results posted to
        // the main queue, so the collector is complete before it is read.
        auto collector = std::make_shared<Collector>();
        RequestOperation operation({.target = collector});
        operation.main();
        drainMainQueue();
        // Re-keyed by filename, which is how the tests name items ("a.png"); two items with the
        // same filename would leave only the last one.
        std::map<QString, std::shared_ptr<CacheItem>> byName;
        for (const auto &[url, item] : collector->items)
            byName[item->filename()] = item;
        return byName;
    }

    // Rows that the entry still has, over the tables that the layout has.
    int rowsOf(qint64 entryId)
    {
        // Opened read-only, so counting can neither create nor change the database. A table that a
        // layout lacks fails to prepare and adds nothing. That is why TwoTables counts two rows
        // per entry and the other layouts count three.
        sqlite3 *db = nullptr;
        sqlite3_open_v2(builder_->databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        int rows = 0;
        for (const char *table :
             {"cfurl_cache_response", "cfurl_cache_blob_data", "cfurl_cache_receiver_data"}) {
            const QByteArray sql = QByteArray("SELECT count(*) FROM ") + table + " WHERE entry_ID = ?";
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
                sqlite3_bind_int64(statement, 1, entryId);
                if (sqlite3_step(statement) == SQLITE_ROW)
                    rows += sqlite3_column_int(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return rows;
    }

    // An ASSERT here returns from this helper only, not from the calling test; the later EXPECT
    // reports SQLite's message on failure.
    void execute(const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(builder_->databasePath().toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Deletes as the delete command does: under the lock, around an open connection.
    bool deleteItem(CacheItem &item)
    {
        // The lock is taken before the shared connection is opened, so no other user of the
        // connection can interleave. The connection is closed again before the lock is released
        // when the guard leaves scope.
        DatabaseManager &manager = DatabaseManager::sharedManager();
        std::lock_guard lock(manager.lock());
        EXPECT_TRUE(manager.database().open());
        const bool removed = item.deleteFromCache();
        manager.database().close();
        return removed;
    }

    // Places outputs in the test's temporary folder with an "out-" prefix, e.g. "disk.png" becomes
    // "out-disk.png".
    QString destination(const QString &name) const { return dir_.filePath(QStringLiteral("out-") + name); }
};

// Only a.png and c.png decode. c.png shows that "imagefoo" still counts as an image type, while
// d.png shows that "Image/png" does not, so the type test is case-sensitive. An undecodable, null
// or empty body yields a null image and writes no log line.
TEST_F(CacheItemBody, PreviewImageDecodesImageBodiesFromTheDatabase)
{
    const QByteArray png = pngBytes(4, 3);
    for (const CacheDbLayout layout : kLayouts) {
        CacheDbBuilder &builder = makeCache(layout);
        builder.addEntries({
            entry(QStringLiteral("a.png"), QStringLiteral("image/png"), png),
            entry(QStringLiteral("b.png"), QStringLiteral("image/png"), QByteArray("not an image at all")),
            entry(QStringLiteral("c.png"), QStringLiteral("imagefoo"), png),
            entry(QStringLiteral("d.png"), QStringLiteral("Image/png"), png),
            entry(QStringLiteral("e.png"), QString(), png),
            entry(QStringLiteral("f.png"), QStringLiteral("text/plain"), png),
            entry(QStringLiteral("g.png"), QStringLiteral("image/png"), QByteArray()),
            entry(QStringLiteral("h.png"), QStringLiteral("image/png"), QByteArray("")),
        });
        SystemLogCapture log;
        auto items = listed();
        ASSERT_EQ(items.size(), 8u);
        // pngBytes(4, 3) is expected to give a 4 by 3 image whose top-left pixel is red.
        const QImage image = items[QStringLiteral("a.png")]->previewImage();
        EXPECT_EQ(image.size(), QSize(4, 3));
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
        EXPECT_EQ(items[QStringLiteral("c.png")]->previewImage().size(), QSize(4, 3));
        for (const char *name : {"b.png", "d.png", "e.png", "f.png", "g.png", "h.png"})
            EXPECT_TRUE(items[QString::fromLatin1(name)]->previewImage().isNull()) << name;
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(databaseIsReleased());
    }
}

// A file-stored body is exported as a hard link and is never decoded for a preview. Neither call
// takes the database lock, so both finish while another holder keeps it.
TEST_F(CacheItemBody, BodyFilesAreLinkedWithoutTheLockAndNeverDecoded)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    const QByteArray png = pngBytes(2, 2);
    builder.addEntries({onDisk(QStringLiteral("disk.png"), QStringLiteral("image/png"), png)});
    auto item = listed()[QStringLiteral("disk.png")];
    ASSERT_TRUE(item);
    const QString body = QDir(builder.fsCachedDataFolder()).filePath(QStringLiteral("FILE-disk.png"));
    ASSERT_EQ(item->fsCachedDataPath(), body);

    // A running search holds the lock; neither operation waits for it.
    DatabaseLockHolder search;
    auto work = std::async(std::launch::async, [&] {
        const bool linked = item->exportItemAtPath(destination(QStringLiteral("disk.png")));
        return std::make_pair(item->previewImage().isNull(), linked);
    });
    // The lock is released before any ASSERT can leave the test. Otherwise the future's destructor
    // would wait on a thread blocked on a lock that is still held, and the test would hang.
    const bool finished = work.wait_for(5s) == std::future_status::ready;
    search.release();
    ASSERT_TRUE(finished);
    const auto [noImage, linked] = work.get();
    EXPECT_TRUE(noImage);
    ASSERT_TRUE(linked);

    // A shared inode and a link count of two show that the export linked the body rather than
    // copying it.
    const struct stat source = statOf(body), exported = statOf(destination(QStringLiteral("disk.png")));
    EXPECT_EQ(source.st_ino, exported.st_ino);
    EXPECT_EQ(source.st_nlink, 2u);
    EXPECT_EQ(fileContents(destination(QStringLiteral("disk.png"))), png);
}

// Two export failures of file bodies: the destination is already taken, or the body file has gone.
// Each returns false, leaves nothing new behind and logs one line, in call order.
TEST_F(CacheItemBody, ExportFailuresOfABodyFile)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    builder.addEntries({onDisk(QStringLiteral("kept.css"), QStringLiteral("text/css"), QByteArray("body")),
                        onDisk(QStringLiteral("gone.css"), QStringLiteral("text/css"), QByteArray("body"))});
    auto items = listed();
    ASSERT_EQ(items.size(), 2u);

    // Something already at the destination: no link, and what is there stays.
    const QString taken = destination(QStringLiteral("taken"));
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();
    SystemLogCapture log;
    EXPECT_FALSE(items[QStringLiteral("kept.css")]->exportItemAtPath(taken));
    EXPECT_EQ(fileContents(taken), QByteArray("mine"));
    // A link count still at one shows that no hard link was made to the taken path.
    EXPECT_EQ(statOf(items[QStringLiteral("kept.css")]->fsCachedDataPath()).st_nlink, 1u);

    const QString goneBody = items[QStringLiteral("gone.css")]->fsCachedDataPath();
    ASSERT_TRUE(QFile::remove(goneBody));
    EXPECT_FALSE(items[QStringLiteral("gone.css")]->exportItemAtPath(destination(QStringLiteral("gone"))));
    EXPECT_FALSE(QFileInfo::exists(destination(QStringLiteral("gone"))));

    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("Unable to write file at path ") + taken,
                                        QStringLiteral("Unable to read file at path ") + goneBody}));
}

// writeBodyFile is false, so the builder leaves each body path empty. makeNonRegularFile then puts
// a special kind of file there, and each kind must be refused with a read error.
TEST_F(CacheItemBody, OnlyARegularBodyFileIsHandedOut)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    std::vector<CacheDbEntry> entries;
    for (const NonRegularFile kind : kNonRegularFiles) {
        CacheDbEntry e = onDisk(QString::fromLatin1(describe(kind)), QStringLiteral("text/css"), "body");
        e.writeBodyFile = false;
        entries.push_back(e);
    }
    ASSERT_EQ(builder.addEntries(entries).size(), std::size(kNonRegularFiles));
    auto items = listed();
    // The folder is created here because no body file was written into it.
    ASSERT_TRUE(QDir().mkpath(builder.fsCachedDataFolder()));
    const QString target = dir_.filePath(QStringLiteral("target"));
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("body");
    targetFile.close();

    for (const NonRegularFile kind : kNonRegularFiles) {
        SCOPED_TRACE(describe(kind));
        const auto item = items[QString::fromLatin1(describe(kind))];
        ASSERT_TRUE(item);
        // Only making a device node may fail, when privileges are lacking; that case is skipped
        // rather than failed.
        if (!makeNonRegularFile(kind, item->fsCachedDataPath(), target)) {
            ASSERT_EQ(kind, NonRegularFile::Device) << "only a device needs privileges";
            std::cout << "cannot make a device here; case left out\n";
            continue;
        }
        SystemLogCapture log;
        const QString out = destination(QString::fromLatin1(describe(kind)));
        EXPECT_FALSE(item->exportItemAtPath(out));
        EXPECT_EQ(log.lines(),
                  QStringList{QStringLiteral("Unable to read file at path ") + item->fsCachedDataPath()});
        EXPECT_FALSE(anythingAt(out));
    }
}

// The body file and the database are removed, so both previews and exports fail. The expected
// lines pair each message with an "Exception PATH" line for the same path, yet every call still
// returns a null image or false to the caller.
TEST_F(CacheItemBody, NothingThrownReachesTheCaller)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    builder.addEntries({entry(QStringLiteral("db.png"), QStringLiteral("image/png"), pngBytes(1, 1)),
                        onDisk(QStringLiteral("disk.css"), QStringLiteral("text/css"), "body")});
    auto items = listed();
    ASSERT_EQ(items.size(), 2u);
    const QString body = items[QStringLiteral("disk.css")]->fsCachedDataPath();
    ASSERT_TRUE(QFile::remove(body));
    ASSERT_TRUE(QFile::remove(builder.databasePath()));
    const QString exception = QStringLiteral("Exception PATH ");
    {
        const ThrowingSystemLog log;
        EXPECT_TRUE(items[QStringLiteral("db.png")]->previewImage().isNull());
        EXPECT_FALSE(items[QStringLiteral("db.png")]->exportItemAtPath(destination(QStringLiteral("db"))));
        EXPECT_FALSE(
            items[QStringLiteral("disk.css")]->exportItemAtPath(destination(QStringLiteral("disk"))));
        EXPECT_EQ(log.lines(),
                  (QStringList{QStringLiteral("Could not open db."), exception + builder.databasePath(),
                               QStringLiteral("Could not open db."), exception + builder.databasePath(),
                               QStringLiteral("Unable to read file at path ") + body, exception + body}));
    }
    EXPECT_TRUE(databaseIsReleased());
}

// A binary database body is exported in each layout, and it fully replaces a longer file already
// at the destination. Null or empty bodies, and a destination in a missing folder, fail with a
// write error and create nothing.
TEST_F(CacheItemBody, ExportWritesDatabaseBodiesAndReplacesWhatIsThere)
{
    for (const CacheDbLayout layout : kLayouts) {
        CacheDbBuilder &builder = makeCache(layout);
        // The length is given explicitly because the bytes start with a NUL: 1+1+1+4+1+5+1+1 makes
        // 15, and without the length the array would end at the first byte.
        const QByteArray body("\x00\x01 body bytes \xff", 15);
        builder.addEntries(
            {entry(QStringLiteral("body.bin"), QStringLiteral("application/octet-stream"), body),
             entry(QStringLiteral("null.bin"), QString(), QByteArray()),
             entry(QStringLiteral("empty.bin"), QString(), QByteArray(""))});
        auto items = listed();
        ASSERT_EQ(items.size(), 3u);
        SystemLogCapture log;

        // The layout number in the name keeps each pass's outputs apart, so the existence checks
        // below are not misled by files left over from an earlier layout.
        const QString out = destination(QStringLiteral("body-%1").arg(int(layout)));
        ASSERT_TRUE(items[QStringLiteral("body.bin")]->exportItemAtPath(out));
        EXPECT_EQ(fileContents(out), body);
        QFile existing(out);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("something longer that was here before");
        existing.close();
        ASSERT_TRUE(items[QStringLiteral("body.bin")]->exportItemAtPath(out));
        EXPECT_EQ(fileContents(out), body);
        EXPECT_TRUE(log.lines().isEmpty());

        // Nothing to write, or nowhere to write it.
        const QString nullOut = destination(QStringLiteral("null-%1").arg(int(layout)));
        const QString emptyOut = destination(QStringLiteral("empty-%1").arg(int(layout)));
        const QString noFolder = dir_.filePath(QStringLiteral("no/such/folder/file"));
        EXPECT_FALSE(items[QStringLiteral("null.bin")]->exportItemAtPath(nullOut));
        EXPECT_FALSE(items[QStringLiteral("empty.bin")]->exportItemAtPath(emptyOut));
        EXPECT_FALSE(items[QStringLiteral("body.bin")]->exportItemAtPath(noFolder));
        EXPECT_FALSE(QFileInfo::exists(nullOut));
        EXPECT_FALSE(QFileInfo::exists(emptyOut));
        const QString writeError = QStringLiteral("Error writing data to file ");
        EXPECT_EQ(log.lines(),
                  (QStringList{writeError + nullOut, writeError + emptyOut, writeError + noFolder}));
        EXPECT_TRUE(databaseIsReleased());
    }
}

// A database body is copied piece by piece where SQLite hands it out so: the bytes of a blob or a
// text; a number, or a body table without row numbers, is read whole as before. A copy given up
// between pieces leaves nothing and says nothing.
TEST_F(CacheItemBody, DatabaseBodiesAreCopiedInPiecesWhateverTheirStorage)
{
    // Two full chunks plus 3 bytes, so the copy needs three pieces with a short last one. Each
    // byte depends on its index, e.g. index 40 gives 280 % 251 = 29.
    QByteArray large(BodyFiles::kChunkSize * 2 + 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 % 251);
    // When storedAs is set, an UPDATE replaces the stored blob with a SQL text or integer value.
    // The export must then produce that value's bytes: a UTF-8 string, or the integer as its
    // decimal digits.
    const struct {
        const char *name;
        const char *storedAs; // SQL for the stored value, or none for the body itself
        QByteArray expected;
    } cases[] = {
        {"large.bin", nullptr, large},
        {"text.txt", "'h\xc3\xa9llo'", "h\xc3\xa9llo"},
        {"number.txt", "123", "123"},
    };
    // A WITHOUT ROWID table cannot be opened for incremental blob I/O in SQLite, so that pass
    // covers the whole-read path.
    for (const bool withoutRowNumbers : {false, true}) {
        SCOPED_TRACE(withoutRowNumbers ? "without row numbers" : "with row numbers");
        CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTable);
        std::vector<CacheDbEntry> entries;
        // Every entry is first stored with the large body; the UPDATEs below then change the
        // stored value of the text and number cases.
        for (const auto &c : cases)
            entries.push_back(entry(QString::fromLatin1(c.name), QStringLiteral("text/plain"), large));
        builder.addEntries(entries);
        auto items = listed();
        for (const auto &c : cases)
            if (c.storedAs)
                execute((QByteArray("UPDATE cfurl_cache_receiver_data SET receiver_data = ") + c.storedAs +
                         " WHERE entry_ID = " +
                         QByteArray::number(*items[QString::fromLatin1(c.name)]->entryId()))
                            .constData());
        // The table is rebuilt under a temporary name and renamed back, so the code under test
        // sees the same table name without row numbers.
        if (withoutRowNumbers)
            execute("CREATE TABLE copy(entry_ID INTEGER PRIMARY KEY, receiver_data BLOB) WITHOUT ROWID; "
                    "INSERT INTO copy SELECT entry_ID, receiver_data FROM cfurl_cache_receiver_data; "
                    "DROP TABLE cfurl_cache_receiver_data; "
                    "ALTER TABLE copy RENAME TO cfurl_cache_receiver_data");
        SystemLogCapture log;
        for (const auto &c : cases) {
            const QString out = destination(QString::fromLatin1(c.name));
            EXPECT_TRUE(items[QString::fromLatin1(c.name)]->exportItemAtPath(out)) << c.name;
            EXPECT_EQ(fileContents(out), c.expected) << c.name;
        }

        // Asked once the lock is held, then before each piece: given up after the first.
        const QString givenUp = destination(QStringLiteral("given-up"));
        int asked = 0;
        // The callback returns false on its first two calls and true on the third. With row
        // numbers: call 1 comes once the lock is held, call 2 before piece 1, and call 3 before
        // piece 2 cancels the export, so it returns false and writes nothing. A body read whole is
        // never asked midway and is written in full.
        EXPECT_EQ(items[QStringLiteral("large.bin")]->exportItemAtPathUnlessCancelled(
                      givenUp, [&asked] { return ++asked > 2; }),
                  withoutRowNumbers)
            << "a body read whole is not given up midway";
        EXPECT_EQ(QFileInfo::exists(givenUp), withoutRowNumbers);
        // No hidden ".tessaly-" file may be left next to the destinations, whether the copy
        // finished or was given up.
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tessaly-")),
                  QStringList());
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(databaseIsReleased());
    }
}

TEST_F(CacheItemBody, AnEntryDeletedSinceItWasListedHasNoBody)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTable);
    builder.addEntries({entry(QStringLiteral("x.png"), QStringLiteral("image/png"), pngBytes(1, 1))});
    auto item = listed()[QStringLiteral("x.png")];
    ASSERT_TRUE(item);
    // Every row of the entry is removed after listing, so the item still holds an entry number
    // that no row matches.
    execute("DELETE FROM cfurl_cache_receiver_data; DELETE FROM cfurl_cache_response; DELETE FROM "
            "cfurl_cache_blob_data");
    SystemLogCapture log;
    EXPECT_TRUE(item->previewImage().isNull());
    EXPECT_FALSE(item->exportItemAtPath(destination(QStringLiteral("x"))));
    // Both calls together log exactly one line, and that line starts with "Err ".
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QLatin1String("Err "))) << log.lines()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(destination(QStringLiteral("x"))));
    EXPECT_TRUE(databaseIsReleased());
}

TEST_F(CacheItemBody, ADatabaseThatCannotBeOpenedGivesNothingAndFreesTheLock)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::TwoTables);
    builder.addEntries({entry(QStringLiteral("x.png"), QStringLiteral("image/png"), pngBytes(1, 1))});
    auto item = listed()[QStringLiteral("x.png")];
    ASSERT_TRUE(item);
    // Removing the database file makes every open fail. Each call logs "Could not open db." once,
    // and neither call may recreate the file.
    ASSERT_TRUE(QFile::remove(builder.databasePath()));
    SystemLogCapture log;
    EXPECT_TRUE(item->previewImage().isNull());
    EXPECT_FALSE(item->exportItemAtPath(destination(QStringLiteral("x"))));
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("Could not open db."), QStringLiteral("Could not open db.")}));
    EXPECT_FALSE(QFileInfo::exists(builder.databasePath())); // never created by an open
    EXPECT_TRUE(databaseIsReleased());
}

// Unlike a file-stored body, a body read from the database waits for the lock and finishes once
// the holder releases it.
TEST_F(CacheItemBody, ExportOfADatabaseBodyWaitsForARunningSearch)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    builder.addEntries({entry(QStringLiteral("x.txt"), QStringLiteral("text/plain"), QByteArray("text"))});
    auto item = listed()[QStringLiteral("x.txt")];
    ASSERT_TRUE(item);

    DatabaseLockHolder search;
    auto exported = std::async(std::launch::async,
                               [&] { return item->exportItemAtPath(destination(QStringLiteral("x"))); });
    // 300 ms is only a window: a timeout here shows the export is waiting, and no file exists yet
    // to prove it has not started writing.
    EXPECT_EQ(exported.wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(QFileInfo::exists(destination(QStringLiteral("x"))));
    search.release();
    EXPECT_TRUE(exported.get());
    EXPECT_EQ(fileContents(destination(QStringLiteral("x"))), QByteArray("text"));
}

// In every layout, deleting an entry removes all of its rows. Its body file is removed only where
// the layout stores bodies in files. A second delete of the same entry, and a delete whose body
// file is already gone, still succeed, and the untouched entry keeps all of its rows.
TEST_F(CacheItemBody, DeleteRemovesTheRowsAndThenTheBodyFile)
{
    for (const CacheDbLayout layout : kLayouts) {
        CacheDbBuilder &builder = makeCache(layout);
        const std::vector<qint64> ids =
            builder.addEntries({onDisk(QStringLiteral("a.css"), QStringLiteral("text/css"), QByteArray("a")),
                                onDisk(QStringLiteral("b.css"), QStringLiteral("text/css"), QByteArray("b")),
                                entry(QStringLiteral("c.css"), QStringLiteral("text/css"), QByteArray("c"))});
        ASSERT_EQ(ids.size(), 3u);
        auto items = listed();
        ASSERT_EQ(items.size(), 3u);
        const QString bodyA = QDir(builder.fsCachedDataFolder()).filePath(QStringLiteral("FILE-a.css"));
        const QString bodyB = QDir(builder.fsCachedDataFolder()).filePath(QStringLiteral("FILE-b.css"));
        // Only this layout takes bodies from the files; elsewhere the FILE- file is expected to
        // remain after the delete.
        const bool filesAreBodies = layout == CacheDbLayout::ReceiverTableWithDataOnFS;
        // TwoTables has no receiver table, so each entry has two rows there and three in the other
        // layouts.
        const int rowsPerEntry = layout == CacheDbLayout::TwoTables ? 2 : 3;
        ASSERT_EQ(rowsOf(ids[0]), rowsPerEntry);

        SystemLogCapture log;
        EXPECT_TRUE(deleteItem(*items[QStringLiteral("a.css")]));
        EXPECT_EQ(rowsOf(ids[0]), 0);
        EXPECT_EQ(QFileInfo::exists(bodyA), !filesAreBodies); // only a body file of the entry goes

        // A body file that is already gone: the rows still go.
        ASSERT_TRUE(QFile::remove(bodyB));
        EXPECT_TRUE(deleteItem(*items[QStringLiteral("b.css")]));
        EXPECT_EQ(rowsOf(ids[1]), 0);

        // Deleted since it was listed: it is gone all the same.
        EXPECT_TRUE(deleteItem(*items[QStringLiteral("a.css")]));

        EXPECT_EQ(rowsOf(ids[2]), rowsPerEntry);
        EXPECT_EQ(listed().size(), 1u);
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(databaseIsReleased());
    }
}

// A trigger aborts the delete on the blob table. All three rows and the body file must survive:
// the rows are deleted before the file, and the failure keeps it. 19 is SQLite's constraint error
// code, which RAISE(ABORT) yields.
TEST_F(CacheItemBody, AFailedDeleteKeepsEveryRowAndTheBodyFile)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    const qint64 id =
        builder.addEntry(onDisk(QStringLiteral("a.css"), QStringLiteral("text/css"), QByteArray("a")));
    auto item = listed()[QStringLiteral("a.css")];
    ASSERT_TRUE(item);
    // The last of the three statements fails.
    execute(
        "CREATE TRIGGER keep BEFORE DELETE ON cfurl_cache_blob_data BEGIN SELECT RAISE(ABORT, 'kept'); END");
    SystemLogCapture log;
    EXPECT_FALSE(deleteItem(*item));
    EXPECT_EQ(rowsOf(id), 3);
    EXPECT_TRUE(QFileInfo::exists(item->fsCachedDataPath()));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Err 19: kept")});
    EXPECT_TRUE(databaseIsReleased());
}

// 2^32 + 5 is 4294967301, whose low 32 bits equal the other entry's number, 5. Every operation on
// the high item must fail without touching entry 5, and the high entry's own rows stay as well.
TEST_F(CacheItemBody, AnEntryNumberBeyond32BitsNeverAddressesAnotherEntry)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTable);
    CacheDbEntry low = entry(QStringLiteral("low.png"), QStringLiteral("image/png"), pngBytes(1, 1));
    low.entryId = 5;
    CacheDbEntry high = entry(QStringLiteral("high.png"), QStringLiteral("image/png"), pngBytes(1, 1));
    high.entryId = (qint64(1) << 32) + 5; // its low 32 bits are the other entry's number
    ASSERT_EQ(builder.addEntries({low, high}).size(), 2u);
    auto item = listed()[QStringLiteral("high.png")];
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->previewImage().isNull());
    EXPECT_FALSE(item->exportItemAtPath(destination(QStringLiteral("high"))));
    EXPECT_FALSE(deleteItem(*item));
    EXPECT_EQ(rowsOf(5), 3);
    EXPECT_EQ(rowsOf(high.entryId.value()), 3);
}

// An export replaces whatever stands at the destination instead of writing into it. A link is
// replaced rather than followed, a dangling link creates no target, a read-only file is replaced,
// and a new file gets the umask's permissions. A folder at the destination fails and leaves no
// stray file beside it.
TEST_F(CacheItemBody, AWrittenBodyReplacesWhatStandsAtTheDestinationAndNeverWritesThroughALink)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    const QByteArray body("database body");
    builder.addEntries({entry(QStringLiteral("body.bin"), QStringLiteral("application/octet-stream"), body)});
    auto item = listed()[QStringLiteral("body.bin")];
    ASSERT_TRUE(item);
    // An ASSERT inside the lambda returns only from the lambda; the file is closed when it goes
    // out of scope.
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };

    // A link at the destination is replaced; the file it points at stays as it was.
    const QString elsewhere = dir_.filePath(QStringLiteral("elsewhere"));
    writeFile(elsewhere, "keep");
    const QString linked = destination(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    ASSERT_TRUE(item->exportItemAtPath(linked));
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(fileContents(linked), body);
    EXPECT_EQ(fileContents(elsewhere), QByteArray("keep"));

    // A link to nothing is replaced too, and makes no file where it pointed.
    const QString nowhere = dir_.filePath(QStringLiteral("nowhere"));
    const QString dangling = destination(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(nowhere, dangling));
    ASSERT_TRUE(item->exportItemAtPath(dangling));
    EXPECT_FALSE(QFileInfo(dangling).isSymLink());
    EXPECT_EQ(fileContents(dangling), body);
    EXPECT_FALSE(QFileInfo::exists(nowhere));

    // A file that may not be written to is replaced as a whole.
    const QString readOnly = destination(QStringLiteral("read-only"));
    writeFile(readOnly, "old");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(item->exportItemAtPath(readOnly));
    EXPECT_EQ(fileContents(readOnly), body);

    // A new file gets the permissions of any new file.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const QString fresh = destination(QStringLiteral("fresh"));
    ASSERT_TRUE(item->exportItemAtPath(fresh));
    // With a mask of 022, 0666 & ~022 gives 0644.
    EXPECT_EQ(statOf(fresh).st_mode & 0777, 0666 & ~mask);

    // A folder at the destination is no file to replace; nothing is left behind beside it.
    const QString folder = dir_.filePath(QStringLiteral("outs/folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    SystemLogCapture log;
    EXPECT_FALSE(item->exportItemAtPath(folder));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Error writing data to file ") + folder});
    EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("outs")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("folder")});
    EXPECT_TRUE(databaseIsReleased());
}

// Deleting removes whatever stands at the body path: a folder with its contents, or a link without
// its target. A dangling link is left, yet the delete still succeeds and the rows go.
TEST_F(CacheItemBody, DeleteRemovesWhateverStandsAtTheBodyPathWithoutFollowingLinks)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    std::vector<CacheDbEntry> entries;
    for (const QString &name :
         {QStringLiteral("folder.css"), QStringLiteral("link.css"), QStringLiteral("dangling.css")}) {
        CacheDbEntry e = onDisk(name, QStringLiteral("text/css"), QByteArray("x"));
        e.writeBodyFile = false;
        entries.push_back(e);
    }
    ASSERT_EQ(builder.addEntries(entries).size(), 3u);
    auto items = listed();
    ASSERT_EQ(items.size(), 3u);

    const QString folder = items[QStringLiteral("folder.css")]->fsCachedDataPath();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    QFile inside(folder + QStringLiteral("/inner/file"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    const QString target = dir_.filePath(QStringLiteral("target"));
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("target");
    targetFile.close();
    const QString link = items[QStringLiteral("link.css")]->fsCachedDataPath();
    ASSERT_TRUE(QFile::link(target, link));
    const QString dangling = items[QStringLiteral("dangling.css")]->fsCachedDataPath();
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("nothing")), dangling));

    EXPECT_TRUE(deleteItem(*items[QStringLiteral("folder.css")]));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(deleteItem(*items[QStringLiteral("link.css")]));
    // QFileInfo::exists follows links, so isSymLink is what shows the link itself is gone, while
    // the target keeps its contents.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(fileContents(target), QByteArray("target"));
    // A link to nothing is no file that exists at the path: it is left alone.
    EXPECT_TRUE(deleteItem(*items[QStringLiteral("dangling.css")]));
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_TRUE(listed().empty());
}

// Another connection keeps a read transaction open, so both deletes fail at commit with SQLite's
// busy error. Neither may leave a transaction open behind it: all rows and both body files remain
// until the reader is gone.
TEST_F(CacheItemBody, ADeleteWhoseCommitStaysBusyEndsItsTransaction)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    const std::vector<qint64> ids =
        builder.addEntries({onDisk(QStringLiteral("a.css"), QStringLiteral("text/css"), QByteArray("a")),
                            onDisk(QStringLiteral("b.css"), QStringLiteral("text/css"), QByteArray("b"))});
    ASSERT_EQ(ids.size(), 2u);
    auto items = listed();
    ASSERT_EQ(items.size(), 2u);
    DatabaseManager &manager = DatabaseManager::sharedManager();
    // A short busy timeout makes each blocked commit give up after about 100 ms instead of waiting
    // longer.
    manager.database().setBusyTimeout(100ms);

    // Another connection keeps reading: the deletes may run, but their commit may not.
    sqlite3 *reader = nullptr;
    ASSERT_EQ(sqlite3_open(builder.databasePath().toUtf8().constData(), &reader), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM cfurl_cache_response", nullptr, nullptr, nullptr),
        SQLITE_OK);
    SystemLogCapture log;
    {
        std::lock_guard lock(manager.lock());
        SqliteDatabase &db = manager.database();
        ASSERT_TRUE(db.open());
        EXPECT_FALSE(items[QStringLiteral("a.css")]->deleteFromCache());
        EXPECT_FALSE(db.isInTransaction());
        // The next entry's deletion is a transaction of its own, not one nested in a leftover.
        EXPECT_FALSE(items[QStringLiteral("b.css")]->deleteFromCache());
        EXPECT_FALSE(db.isInTransaction());
        db.close();
    }
    // The reader ends its transaction and closes before rows are counted and the delete is
    // retried, so it no longer blocks the commit.
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    const QString busy = QStringLiteral("Err 5: database is locked");
    EXPECT_EQ(log.lines(), (QStringList{busy, busy}));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(rowsOf(ids[i]), 3) << i;
    EXPECT_TRUE(QFileInfo::exists(items[QStringLiteral("a.css")]->fsCachedDataPath()));
    EXPECT_TRUE(QFileInfo::exists(items[QStringLiteral("b.css")]->fsCachedDataPath()));

    // Once the reader is gone the deletion goes through.
    EXPECT_TRUE(deleteItem(*items[QStringLiteral("b.css")]));
    EXPECT_EQ(rowsOf(ids[1]), 0);
    EXPECT_FALSE(QFileInfo::exists(items[QStringLiteral("b.css")]->fsCachedDataPath()));
    EXPECT_TRUE(databaseIsReleased());
}

// Inside a transaction the caller opened, a failing delete undoes only its own statements. The
// caller's transaction stays open, and its commit keeps the other entry's deletion.
TEST_F(CacheItemBody, ADeleteInsideTheCallersTransactionRollsBackOnlyItsOwnRows)
{
    CacheDbBuilder &builder = makeCache(CacheDbLayout::ReceiverTable);
    const std::vector<qint64> ids =
        builder.addEntries({entry(QStringLiteral("a.css"), QStringLiteral("text/css"), QByteArray("a")),
                            entry(QStringLiteral("b.css"), QStringLiteral("text/css"), QByteArray("b"))});
    ASSERT_EQ(ids.size(), 2u);
    auto items = listed();
    // The trigger singles out entry 2, which the expectations below take to be b.css, so only b's
    // delete fails.
    execute("CREATE TRIGGER keep BEFORE DELETE ON cfurl_cache_blob_data WHEN old.entry_ID = 2 BEGIN "
            "SELECT RAISE(ABORT, 'kept'); END");
    DatabaseManager &manager = DatabaseManager::sharedManager();
    SystemLogCapture log;
    {
        std::lock_guard lock(manager.lock());
        SqliteDatabase &db = manager.database();
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("BEGIN")));
        EXPECT_TRUE(items[QStringLiteral("a.css")]->deleteFromCache());
        EXPECT_FALSE(items[QStringLiteral("b.css")]->deleteFromCache());
        EXPECT_TRUE(db.isInTransaction()); // the caller's transaction goes on
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("COMMIT")));
        db.close();
    }
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Err 19: kept")});
    EXPECT_EQ(rowsOf(ids[0]), 0);
    EXPECT_EQ(rowsOf(ids[1]), 3);
}

} // namespace
