// Any bytes as the response_object of one Cache.db row, read by the row reader as a search reads it.
// The other columns are fixed; the row comes from a SELECT of bound values, so no table is needed, and
// the application's cache folder holds an empty database whose layout the reader's probes answer once.
#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "platform/SqliteDatabase.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> cacheFolder;
std::unique_ptr<tessaly::SqliteDatabase> rows;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Item icons need an application object. It lives until the process ends: destroyed among the
    // exit handlers, it would run after Qt's own statics are gone.
    new QGuiApplication(*argc, *argv);

    cacheFolder = std::make_unique<QTemporaryDir>();
    tessaly::SqliteDatabase cache(cacheFolder->filePath(QStringLiteral("Cache.db")));
    if (!cache.open(true) || !cache.executeUpdate(QStringLiteral(
                                 "CREATE TABLE cfurl_cache_receiver_data (entry_ID INTEGER PRIMARY "
                                 "KEY, isDataOnFS INTEGER, receiver_data BLOB)")))
        qFatal("cannot make the cache database");
    cache.close();
    tessaly::Util::setSafariCachePathForTesting(cacheFolder->path());
    tessaly::DatabaseManager::sharedManager().resetForTesting();

    rows = std::make_unique<tessaly::SqliteDatabase>(QStringLiteral(":memory:"));
    if (!rows->open(true))
        qFatal("cannot open an in-memory database");
    rows->setShouldCacheStatements(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray responseObject(reinterpret_cast<const char *>(data), qsizetype(size));
    std::unique_ptr<tessaly::SqliteResultSet> row = rows->executeQuery(
        QStringLiteral("SELECT 1 AS entry_ID, ? AS request_key, ? AS time_stamp, ? AS response_object, "
                       "? AS receiver_data, 0 AS isDataOnFS"),
        {QStringLiteral("https://example.org/a/site.css[partition]"), QStringLiteral("2026-12-14 10:00:00"),
         responseObject, QByteArray("body")});
    if (row && row->next())
        tessaly::CacheItem::fromResultSet(*row);
    return 0;
}
