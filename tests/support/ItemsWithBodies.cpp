/*
 * Makes cache items whose bodies sit in one of four places, for tests. The constructor builds a
 * Cache.db with makeApplicationCache, which also points the application at the folder, and a
 * WebKit cache writer on that same folder. make writes a WebKit record and reads the item back
 * from its path, or adds a database entry and finds the item by running a search for its URL on
 * this thread. made_ counts items across both paths and numbers their URLs and body file names.
 */
#include "support/ItemsWithBodies.h"

#include "cache/WebKitCacheItem.h"
#include "operations/RequestOperation.h"
#include "support/DatabaseFixture.h"
#include "support/EventLoop.h"

#include <QDir>

namespace tessaly::test {

using namespace cachewriter;

const char *bodyKindName(BodyKind kind)
{
    switch (kind) {
    case BodyKind::DatabaseRow:
        return "database row";
    case BodyKind::DatabaseFile:
        return "database file";
    case BodyKind::WebKitInline:
        return "WebKit inline";
    case BodyKind::WebKitSide:
        return "WebKit side file";
    }
    return "";
}

namespace {

// Keeps the items of a search.
class Collector : public RequestOperationDelegate {
public:
    void addResults(const ResultBatch &batch) override
    {
        // Every batch is appended, so the collector ends with all the results of the search in the
        // order delivered.
        items.insert(items.end(), batch.results.begin(), batch.results.end());
    }
    // Errors are ignored: a failed search simply leaves no item with the URL, and make then
    // returns none.
    void showDatabaseError(qint32) override {}
    std::vector<CacheItemPtr> items;
};

} // namespace

ItemsWithBodies::ItemsWithBodies(const QString &folder)
    : database_(makeApplicationCache(folder, CacheDbLayout::ReceiverTableWithDataOnFS)), webkit_(folder)
{
}

ItemsWithBodies::Made ItemsWithBodies::make(BodyKind kind, const QString &name, const QString &type,
                                            const QByteArray &body)
{
    // A folder of its own per item keeps every URL apart while the file name stays name.
    const QString url = QStringLiteral("https://example.org/%1/%2").arg(++made_).arg(name);
    Made made;
    if (kind == BodyKind::WebKitInline || kind == BodyKind::WebKitSide) {
        WebKitRecordBuilder record;
        record.setUrl(url).setMimeType(type).setBody(body);
        WebKitCacheWriter::Options options;
        options.body =
            kind == BodyKind::WebKitSide ? WebKitCacheWriter::Body::Side : WebKitCacheWriter::Body::Inline;
        // cacheFile takes the side body path the writer reports, where a test can find the body on
        // disk.
        const WebKitCacheWriter::Written written = webkit_.addRecord(record, options);
        made.item = WebKitCacheItem::fromPath(written.recordPath);
        made.cacheFile = written.sideBodyPath;
    } else {
        CacheDbEntry entry;
        entry.requestKey = url;
        entry.headers = {{QStringLiteral("Content-Type"), type}};
        entry.body = body;
        if (kind == BodyKind::DatabaseFile) {
            entry.isDataOnFS = true;
            // Numbering by made_ gives each file body its own name in the database's file-data
            // folder.
            entry.fsCachedDataName = "BODY-" + QByteArray::number(made_);
            made.cacheFile =
                QDir(database_->fsCachedDataFolder()).filePath(QString::fromLatin1(entry.fsCachedDataName));
        }
        database_->addEntry(entry);
        auto delegate = std::make_shared<Collector>();
        SearchRequest request;
        request.searchString = url;
        request.target = delegate;
        // Calling main directly runs the search on this thread without a queue; draining the main
        // queue then delivers what it posted there before the collector is read.
        RequestOperation(request).main();
        drainMainQueue();
        // The search may answer more than this item; only the result with exactly this URL is
        // kept, and item stays empty when none has it.
        for (const CacheItemPtr &item : delegate->items)
            if (item->url() == url)
                made.item = item;
    }
    return made;
}

} // namespace tessaly::test
