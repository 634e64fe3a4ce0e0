#include "operations/ListingOperation.h"

#include "cache/WebKitCacheItem.h"
#include "cache/WebKitCacheLocation.h"

#include <deque>
#include <span>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tessaly {

QString ListingOperation::basePath()
{
    return WebKitCacheLocation::basePath();
}

quint64 ListingOperation::webkitcacheVersion()
{
    return WebKitCacheLocation::version();
}

QString ListingOperation::webkitcachePath()
{
    return WebKitCacheLocation::versionFolderPath();
}

QString ListingOperation::recordsPath()
{
    return WebKitCacheLocation::recordsPath();
}

QString ListingOperation::blobsPath()
{
    return WebKitCacheLocation::blobsPath();
}

void ListingOperation::resetClassValuesForTesting()
{
    WebKitCacheLocation::reset();
}

RecordPaths ListingOperation::processFolderAtURL(const QString &folder) const
{
    return WebKitRecordWalker::recordPaths(folder, [this] { return isCancelled(); });
}

void ListingOperation::main()
{
    listRecords();
#ifdef __GLIBC__
    // What the walk and the reading let go lies between the items made meanwhile, where the allocator
    // would keep it resident for good; handed back, it leaves the items alone.
    ::malloc_trim(0);
#endif
}

void ListingOperation::listRecords()
{
    if (isCancelled())
        return;
    const RecordPaths records = processFolderAtURL(recordsPath());
    if (records.empty() || isCancelled())
        return;
    // No cancellation test between the records of one batch: a batch is read to its close. Records
    // are read a batch's worth at a time, side by side; what a closed batch leaves goes to the next.
    size_t next = 0;
    std::deque<std::shared_ptr<WebKitCacheItem>> read;
    for (;;) {
        ResultBatch batch;
        batch.searchId = request_.searchId;
        while (batch.results.size() < size_t(kResultBatchLimit) && (!read.empty() || next < records.size())) {
            if (read.empty()) {
                std::vector<QString> paths;
                for (const size_t end = std::min(next + size_t(kResultBatchLimit), records.size());
                     next < end;)
                    paths.push_back(records.at(next++));
                const auto items = WebKitCacheItem::fromPaths(paths);
                read.assign(items.begin(), items.end());
            }
            std::shared_ptr<WebKitCacheItem> item = std::move(read.front());
            read.pop_front();
            if (!item)
                continue;
            if (!request_.searchString.isEmpty() &&
                !item->url().contains(request_.searchString, Qt::CaseSensitive))
                continue;
            if (!item->isValidForTypeFilter(request_.typeFilter))
                continue;
            batch.results.push_back(std::move(item));
        }
        if (isCancelled())
            return;
        request_.target.post(
            [batch = std::move(batch)](RequestOperationDelegate &delegate) { delegate.addResults(batch); });
        if (isCancelled() || (read.empty() && next >= records.size()))
            return;
    }
}

} // namespace tessaly
