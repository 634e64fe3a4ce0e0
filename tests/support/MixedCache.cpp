/*
 * Builds a Safari cache folder that holds both stores, then tells whether each resource is still
 * fully present or fully gone. The constructor makes the Cache.db and writes the resources in the
 * order given, each as a database entry or as a WebKit record. Every entry id and file path is
 * kept in resources_, keyed by URL. isGone and isWhole combine a row count, read on a separate
 * SQLite connection, with checks that files exist.
 */
#include "support/MixedCache.h"

#include "cachewriter/WebKitRecordBuilder.h"
#include "support/DatabaseFixture.h"

#include "operations/ListingOperation.h"
#include "platform/SqliteDatabase.h"

#include <QDir>
#include <QFileInfo>

namespace tessaly::test {

using namespace cachewriter;

namespace {
// An empty path counts as absent, so a part that a resource never had passes isGone's check for
// it.
bool entryExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).exists();
}
} // namespace

MixedCache::MixedCache(const QString &folder, const std::vector<std::pair<QString, QString>> &resources)
    : builder_(makeApplicationCache(folder, CacheDbLayout::ReceiverTableWithDataOnFS))
{
    ListingOperation::resetClassValuesForTesting();
    WebKitCacheWriter writer(folder);
    int number = 0;
    for (const auto &[url, kind] : resources) {
        ++number;
        MixedResource resource;
        resource.url = url;
        // Bodies of distinct bytes, a NUL and high bytes among them, so that a copy is told apart.
        resource.body = QByteArray("body of ") + url.toUtf8() + QByteArray("\0\xff\x80", 3) +
                        QByteArray(100 * number, char(number));
        // Both "db" and "db-file" start this way; every other kind string becomes a WebKit record,
        // with a side body and Blobs file only for "webkit-side".
        if (kind.startsWith(QLatin1String("db"))) {
            CacheDbEntry entry;
            entry.requestKey = url;
            entry.timeStamp = QStringLiteral("2024-01-01 00:00:%1").arg(number, 2, 10, QLatin1Char('0'));
            entry.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")}};
            entry.body = resource.body;
            if (kind == QLatin1String("db-file")) {
                entry.isDataOnFS = true;
                entry.fsCachedDataName = "BODY-" + QByteArray::number(number);
                // The path matches the name given to the entry, so isGone and isWhole can check
                // the file the builder writes.
                resource.bodyFile = builder_->fsCachedDataFolder() + QStringLiteral("/BODY-%1").arg(number);
            }
            resource.entryId = builder_->addEntry(entry);
            // Once an entry fails to be added, valid_ stays false; WebKit records never change it.
            valid_ = valid_ && resource.entryId >= 0;
        } else {
            WebKitRecordBuilder record;
            record.setUrl(url).setMimeType(QStringLiteral("application/octet-stream")).setBody(resource.body);
            WebKitCacheWriter::Options options;
            if (kind == QLatin1String("webkit-side")) {
                options.body = WebKitCacheWriter::Body::Side;
                options.blobsFile = true;
            }
            const WebKitCacheWriter::Written written = writer.addRecord(record, options);
            resource.recordPath = written.recordPath;
            resource.bodyFile = written.sideBodyPath;
            resource.blobsPath = written.blobsPath;
        }
        // With a repeated URL the later resource replaces the earlier one here, while the earlier
        // one's files stay in the cache.
        resources_[url] = resource;
    }
}

int MixedCache::responseRows(qint64 entryId) const
{
    SqliteDatabase db(builder_->databasePath());
    if (!db.open())
        return -1;
    const auto rows = db.executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM cfurl_cache_response WHERE entry_ID = ?"), {entryId});
    // -1 when the database cannot be opened or the query yields no row.
    return rows && rows->next() ? rows->intForColumn("n") : -1;
}

bool MixedCache::isGone(const QString &url) const
{
    const MixedResource &resource = resources_.at(url);
    // A count of -1 is not 0, so an unreadable database makes the resource count as not gone.
    if (resource.entryId >= 0 && responseRows(resource.entryId) != 0)
        return false;
    return !entryExists(resource.recordPath) && !entryExists(resource.bodyFile) &&
           !entryExists(resource.blobsPath);
}

bool MixedCache::isWhole(const QString &url) const
{
    const MixedResource &resource = resources_.at(url);
    // Likewise, -1 makes it not whole.
    if (resource.entryId >= 0 && responseRows(resource.entryId) != 1)
        return false;
    // Paths that are empty are not required.
    return (resource.recordPath.isEmpty() || entryExists(resource.recordPath)) &&
           (resource.bodyFile.isEmpty() || entryExists(resource.bodyFile)) &&
           (resource.blobsPath.isEmpty() || entryExists(resource.blobsPath));
}

} // namespace tessaly::test
