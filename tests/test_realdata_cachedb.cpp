// The fixtures against the browser's own databases, and searches over every real Cache.db.
#include "support/CacheDbBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

QString realDataDir()
{
    return QStringLiteral(TESSALY_SHARED_DIR "/realdata");
}

// Every Cache.db under the real data, by path.
QStringList realDatabases()
{
    QStringList found;
    QDirIterator it(realDataDir(), {QStringLiteral("Cache.db")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

// Copies a database with its -wal and -shm (opening rewrites -shm, and some rows live in -wal)
// and its fsCachedData folder into folder.
void copyCacheFolder(const QString &databasePath, const QString &folder)
{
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
    for (const QFileInfo &file : QDir(bodies).entryInfoList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::copy(file.filePath(),
                                QDir(folder).filePath(QStringLiteral("fsCachedData/") + file.fileName())));
}

// The CREATE statements of a database, sorted, as sqlite3's .schema shows them.
QStringList schemaOf(const QString &path)
{
    QStringList statements;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE sql NOT NULL", -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            statements << QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    statements.sort();
    return statements;
}

#define SKIP_WITHOUT_REAL_DATA()                                                                             \
    if (!QFileInfo(realDataDir()).isDir())                                                                   \
    GTEST_SKIP() << "no real cache samples at " << realDataDir().toStdString()

TEST(RealCacheDb, FixtureTablesAreTheBrowsersOwn)
{
    SKIP_WITHOUT_REAL_DATA();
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
    EXPECT_EQ(two.filter(QLatin1String("cfurl_cache_blob_data(entry_ID"))
                  .filter(QLatin1String("receiver_data BLOB"))
                  .size(),
              1);
}

} // namespace
