#pragma once

#include "cache/WebKitRecordWalker.h"
#include "operations/SearchTypes.h"
#include "platform/Operation.h"

#include <QString>

#include <vector>

namespace tessaly {

// The WebKit side of a search run: walks the cache's Records folder, makes an item of every record
// file, keeps those whose URL contains the search text and whose type passes the filter, and hands
// them to the delegate on the main thread in batches of at most 500. Also knows, once per process,
// where the WebKit cache lies.
// Threads: made on the main thread before it is queued, then run once on a queue thread;
// cancel() from any thread. The class values may be asked from any thread.
class ListingOperation : public Operation {
public:
    explicit ListingOperation(SearchRequest request = {}) : request_(std::move(request)) {}

    const SearchRequest &request() const { return request_; }

    void main() override;

    // The record candidates below folder, in walk order; empty once this operation is cancelled.
    RecordPaths processFolderAtURL(const QString &folder) const;

    // Safari's cache folder.
    static QString basePath();
    // The number in the version folder's name; 0 when there is none.
    static quint64 webkitcacheVersion();
    // The version folder, "Version 14" when WebKitCache has none.
    static QString webkitcachePath();
    static QString recordsPath();
    static QString blobsPath();
    // Forgets the class values, so that a test can point the application at another cache.
    static void resetClassValuesForTesting();

private:
    void listRecords();

    const SearchRequest request_;
};

} // namespace tessaly
