// The fixtures against the browser's own databases, and searches over every real Cache.db.
#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "cachewriter/CacheDbBuilder.h"
#include "operations/RequestOperation.h"
#include "platform/PropertyList.h"
#include "support/EventLoop.h"
#include "support/LibplistReference.h"
#include "support/RealData.h"
#include "support/RecordingDelegate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <plist/plist.h>
#include <sqlite3.h>

#include <map>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

// Every Cache.db under the real data, by path.
QStringList realDatabases()
{
    // The search descends into every subfolder and keeps only regular files named exactly
    // Cache.db; sorting makes the order of databases the same on every run.
    QStringList found;
    QDirIterator it(realDataFolder(), {QStringLiteral("Cache.db")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

// Copies a database with its -wal and -shm (opening rewrites -shm, and some rows live in -wal)
// and its fsCachedData folder into folder.
void copyCacheFolder(const QString &databasePath, const QString &folder)
{
    // Each of the three files is copied only if it exists, so a database without -wal or -shm
    // copies fine; QFile::copy will not overwrite, so the destination folder must be fresh.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString source = databasePath + QLatin1String(suffix);
        if (QFile::exists(source)) {
            ASSERT_TRUE(QFile::copy(source, QDir(folder).filePath(QStringLiteral("Cache.db") + suffix)));
        }
    }
    const QString bodies = QFileInfo(databasePath).dir().filePath(QStringLiteral("fsCachedData"));
    if (!QFileInfo(bodies).isDir())
        return;
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("fsCachedData")));
    // QDir::Hidden widens the listing, so a body file whose name starts with a dot is copied as
    // well.
    for (const QFileInfo &file : QDir(bodies).entryInfoList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::copy(file.filePath(),
                                QDir(folder).filePath(QStringLiteral("fsCachedData/") + file.fileName())));
}

// The CREATE statements of a database, sorted, as sqlite3's .schema shows them.
QStringList schemaOf(const QString &path)
{
    QStringList statements;
    sqlite3 *db = nullptr;
    // A failed open leaves the list empty, which callers treat as a failure; sqlite3_close_v2
    // still runs because sqlite3_open_v2 can hand back a handle even when it fails.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // Rows with a NULL sql, such as indexes SQLite makes for itself, are left out.
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE sql NOT NULL", -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            statements << QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    // Sorting takes the order of sqlite_master out of the comparison, so the same tables created
    // in another order still compare equal.
    statements.sort();
    return statements;
}

TEST(RealCacheDb, FixtureTablesAreTheBrowsersOwn)
{
    TESSALY_SKIP_WITHOUT_REAL_DATA();
    // The two table definitions the browser has used: without and with isDataOnFS and partition.
    QStringList oldSchema, currentSchema;
    for (const QString &path : realDatabases()) {
        QTemporaryDir copy;
        copyCacheFolder(path, copy.path());
        const QStringList schema = schemaOf(QDir(copy.path()).filePath(QStringLiteral("Cache.db")));
        ASSERT_FALSE(schema.isEmpty()) << path.toStdString();
        (schema.join(QLatin1Char('\n')).contains(QLatin1String("isDataOnFS")) ? currentSchema : oldSchema) =
            schema;
    }
    // The conditional above picks which list to overwrite, so each kind keeps the schema of its
    // last database in sorted order; both kinds must have been seen for the fixtures to be
    // compared with anything.
    ASSERT_FALSE(oldSchema.isEmpty());
    ASSERT_FALSE(currentSchema.isEmpty());

    QTemporaryDir dir;
    const CacheDbBuilder current(dir.filePath(QStringLiteral("current")),
                                 CacheDbLayout::ReceiverTableWithDataOnFS);
    const CacheDbBuilder old(dir.filePath(QStringLiteral("old")), CacheDbLayout::ReceiverTable);
    const CacheDbBuilder twoTables(dir.filePath(QStringLiteral("two")), CacheDbLayout::TwoTables);
    ASSERT_TRUE(current.isValid() && old.isValid() && twoTables.isValid())
        << current.errorString().toStdString();
    EXPECT_EQ(schemaOf(current.databasePath()), currentSchema);
    EXPECT_EQ(schemaOf(old.databasePath()), oldSchema);

    // The two-table layout: the old tables without the receiver-data table, the body in the blob table.
    const QStringList two = schemaOf(twoTables.databasePath());
    EXPECT_FALSE(two.join(QLatin1Char('\n')).contains(QLatin1String("cfurl_cache_receiver_data")));
    EXPECT_TRUE(two.join(QLatin1Char('\n')).contains(QLatin1String("user_info BLOB")));
    // Filtering twice keeps the statements holding both strings; exactly one must, so the
    // receiver_data column is declared in the blob table's CREATE.
    EXPECT_EQ(two.filter(QLatin1String("cfurl_cache_blob_data(entry_ID"))
                  .filter(QLatin1String("receiver_data BLOB"))
                  .size(),
              1);
}

// What one entry should show, read straight from the database and the property list.
struct ExpectedItem {
    // url is the request key before its first '['; type and size come from the stored response
    // headers, size falling back to the body's length when the headers give none.
    QString url;
    QString type;
    qint64 size = 0;
};

// Returns an empty string when the headers are null, lack the key, or hold a non-string under it;
// libplist hands back an allocated copy, freed once converted.
QString headerText(plist_t headers, const char *name)
{
    plist_t node = headers ? plist_dict_get_item(headers, name) : nullptr;
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char *text = nullptr;
    plist_get_string_val(node, &text);
    const QString value = QString::fromUtf8(text);
    free(text);
    return value;
}

// Reads the database directly, apart from the code under test, giving one expected item per
// entry_ID whose request key matches; the inner joins drop entries lacking a blob row or a
// receiver-data row.
std::map<qint64, ExpectedItem> expectedItems(const QString &folder, const QString &likePattern)
{
    std::map<qint64, ExpectedItem> expected;
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(QDir(folder).filePath(QStringLiteral("Cache.db")).toUtf8().constData(), &db,
                              SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    // Older databases lack isDataOnFS, so the query reads a literal 0 in its place and column 4
    // exists under both schemas.
    const bool dataOnFS = schemaOf(QDir(folder).filePath(QStringLiteral("Cache.db")))
                              .join(QLatin1Char(' '))
                              .contains(QLatin1String("isDataOnFS"));
    const QByteArray sql =
        QByteArray("SELECT A.entry_ID, request_key, response_object, receiver_data, ") +
        (dataOnFS ? "isDataOnFS" : "0") +
        " FROM cfurl_cache_response A JOIN cfurl_cache_blob_data B ON A.entry_ID = B.entry_ID"
        " JOIN cfurl_cache_receiver_data C ON A.entry_ID = C.entry_ID WHERE request_key LIKE ?";
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    const QByteArray pattern = likePattern.toUtf8();
    // SQLite's LIKE ignores ASCII case by default, so %PLIST% also matches plist; with an empty
    // text, %% matches every non-NULL key.
    sqlite3_bind_text(statement, 1, pattern.constData(), -1, SQLITE_TRANSIENT);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        ExpectedItem item;
        const QString key =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)));
        item.url = key.section(QLatin1Char('['), 0, 0);
        plist_t root = nullptr;
        plist_from_memory(static_cast<const char *>(sqlite3_column_blob(statement, 2)),
                          uint32_t(sqlite3_column_bytes(statement, 2)), &root);
        // Headers are item 4 of the response object's Array; a blob that does not parse, or lacks
        // that item, leaves the type empty and the size 0.
        plist_t array = root ? plist_dict_get_item(root, "Array") : nullptr;
        plist_t headers = array ? plist_array_get_item(array, 4) : nullptr;
        item.type = headerText(headers, "Content-Type");
        item.size = headerText(headers, "Content-Length").toLongLong();
        // A missing or non-numeric Content-Length parses to 0 and sends the size to the body: with
        // isDataOnFS set, receiver_data holds a file name under fsCachedData and the size is that
        // file's; otherwise it is the blob's own length.
        if (item.size == 0) {
            const int bodyLength = sqlite3_column_bytes(statement, 3);
            if (sqlite3_column_int(statement, 4)) {
                const QString name = QString::fromUtf8(
                    static_cast<const char *>(sqlite3_column_blob(statement, 3)), bodyLength);
                item.size = QFileInfo(QDir(folder).filePath(QStringLiteral("fsCachedData/") + name)).size();
            } else {
                item.size = bodyLength;
            }
        }
        plist_free(root);
        expected[sqlite3_column_int64(statement, 0)] = item;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return expected;
}

TEST(RealCacheDb, SearchesListWhatTheDatabaseHolds)
{
    TESSALY_SKIP_WITHOUT_REAL_DATA();
    const QStringList databases = realDatabases();
    ASSERT_EQ(databases.size(), 11);
    int listed = 0, onDisk = 0;
    for (const QString &path : databases) {
        for (const QString &text : {QString(), QStringLiteral("apple.com/"), QStringLiteral("PLIST")}) {
            // Every search runs on its own fresh copy, since opening a database rewrites its -shm.
            QTemporaryDir copy;
            copyCacheFolder(path, copy.path());
            const std::map<qint64, ExpectedItem> expected =
                expectedItems(copy.path(), QLatin1Char('%') + text + QLatin1Char('%'));

            Util::setSafariCachePathForTesting(copy.path());
            DatabaseManager::sharedManager().resetForTesting();
            auto collector = std::make_shared<RecordingDelegate>();
            RequestOperation operation({.searchString = text, .target = collector});
            // main() runs the search on this thread; drainMainQueue then runs what was queued for
            // the main thread before the results are checked.
            operation.main();
            drainMainQueue();

            const std::string where = path.toStdString() + " / " + text.toStdString();
            EXPECT_TRUE(collector->errors.empty()) << where;
            // Counts must match exactly and each item is matched to its row by entry ID, so
            // arrival order matters only for the date check.
            ASSERT_EQ(collector->items().size(), expected.size()) << where;
            QDateTime previous;
            for (const CacheItemPtr &item : collector->items()) {
                ASSERT_TRUE(item->entryId()) << where;
                const auto found = expected.find(*item->entryId());
                ASSERT_NE(found, expected.end()) << where;
                EXPECT_EQ(item->url(), found->second.url) << where;
                EXPECT_EQ(item->type(), found->second.type) << where;
                EXPECT_EQ(item->size(), found->second.size) << where << " " << item->url().toStdString();
                EXPECT_TRUE(item->date().isValid()) << where;
                if (previous.isValid()) {
                    EXPECT_LE(item->date(), previous) << where; // newest first
                }
                previous = item->date();
                const auto entry = std::dynamic_pointer_cast<CacheItem>(item);
                // Bodies on disk are counted only in the unfiltered pass, so each entry counts
                // once; items that are not CacheItem are skipped by the cast.
                if (text.isEmpty() && entry && !entry->fsCachedDataPath().isEmpty())
                    ++onDisk;
            }
            // Only the empty search adds to listed, so it sums each database's full entry count.
            if (text.isEmpty())
                listed += int(collector->items().size());
        }
    }
    // The samples hold 297 entries, 106 of them with bodies in fsCachedData (SOURCES.md).
    EXPECT_EQ(listed, 297);
    EXPECT_EQ(onDisk, 106);
}

// Every response object of every real database (column 0 of the query), as stored.
std::vector<QByteArray> realResponseObjects()
{
    // Reads the blob table alone, without the joins used above, so every stored response object is
    // included.
    std::vector<QByteArray> objects;
    for (const QString &path : realDatabases()) {
        QTemporaryDir copy;
        copyCacheFolder(path, copy.path());
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QDir(copy.path()).filePath(QStringLiteral("Cache.db")).toUtf8().constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT response_object FROM cfurl_cache_blob_data", -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            objects.emplace_back(static_cast<const char *>(sqlite3_column_blob(statement, 0)),
                                 sqlite3_column_bytes(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    return objects;
}

TEST(RealCacheDb, ResponseObjectsReadAsTheSecondLibraryReadsThem)
{
    TESSALY_SKIP_WITHOUT_REAL_DATA();
    const std::vector<QByteArray> objects = realResponseObjects();
    EXPECT_EQ(objects.size(), 297u);
    // libplistXml gives the XML form; both forms are then read by libplistReading and by
    // PropertyList::read, which must agree.
    for (const QByteArray &binary : objects) {
        // An XML reader turns a line end of CR LF inside text into LF, as XML requires; the second
        // library keeps it, so the XML form is compared without CR.
        const QByteArray xml = libplistXml(binary).replace("\r\n", "\n");
        ASSERT_FALSE(xml.isEmpty());
        // Both forms of the same list, each read by both readers.
        for (const QByteArray &form : {binary, xml}) {
            const std::optional<QVariant> expected = libplistReading(form);
            ASSERT_TRUE(expected);
            const std::optional<QVariant> read = PropertyList::read(form);
            // The first eight bytes are enough to tell the binary form from the XML one in a
            // failure message.
            ASSERT_TRUE(read) << form.left(8).toStdString();
            EXPECT_EQ(*read, *expected) << QString::fromUtf8(xml).toStdString();
        }
    }
}

} // namespace
