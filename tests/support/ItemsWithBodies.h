#pragma once

#include "cache/CacheItemInterface.h"
#include "cachewriter/CacheDbBuilder.h"
#include "cachewriter/WebKitRecordBuilder.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace tessaly::test {

// Where an item keeps its body: in the database row, in a file of its own in fsCachedData, inside
// its WebKit record, or in the record's side file. The file kinds are exported by hard link.
enum class BodyKind { DatabaseRow, DatabaseFile, WebKitInline, WebKitSide };

inline constexpr BodyKind kBodyKinds[] = {BodyKind::DatabaseRow, BodyKind::DatabaseFile,
                                          BodyKind::WebKitInline, BodyKind::WebKitSide};

const char *bodyKindName(BodyKind kind);

// Real items of either class, each with a body, in one Safari cache folder that the application is
// pointed at: a Cache.db (with isDataOnFS) and a WebKit cache beside it.
// Threads: the thread that made it, with a main loop (database items are read by a search run).
class ItemsWithBodies {
public:
    explicit ItemsWithBodies(const QString &folder);

    struct Made {
        CacheItemPtr item;
        // The cache's own body file; empty for a body kept inside the database or the record.
        QString cacheFile;
    };

    // An item whose filename() is name; no item when it could not be made.
    Made make(BodyKind kind, const QString &name, const QString &type, const QByteArray &body);

private:
    std::unique_ptr<cachewriter::CacheDbBuilder> database_;
    cachewriter::WebKitCacheWriter webkit_;
    int made_ = 0;
};

} // namespace tessaly::test
