#pragma once

#include "cache/CacheDeletion.h"
#include "cache/CacheItemInterface.h"
#include "operations/OperationTarget.h"
#include "platform/Operation.h"

#include <vector>

namespace tessaly {

// What a deletion hands back to the main thread: the items that left their cache, and the database
// failure to show; nothing was deleted when Cache.db could not be opened.
using DeletionReport = CacheDeletion::Outcome;

// Receives the end of a deletion. Threads: main thread.
class DeleteOperationDelegate {
public:
    virtual ~DeleteOperationDelegate() = default;
    virtual void didDeleteResources(const DeletionReport &report) = 0;
};

// What one deletion is made from: the items confirmed, in selection order (kept alive by the
// operation), and the controller, held weakly.
struct DeleteRequest {
    std::vector<CacheItemPtr> items;
    OperationTarget<DeleteOperationDelegate> target;
};

// Deletes the confirmed items from their caches while holding the database lock, from before the
// open until after the close, as every user of the connection does; a running search therefore
// goes first. Cancelled, it stops between two entries, each entry whole. Its report is posted in
// every case, so that the controller always learns that the deletion is over.
// Threads: made on the main thread; main() runs on a queue thread and reaches the controller only
// through the main queue.
class DeleteOperation : public Operation {
public:
    explicit DeleteOperation(DeleteRequest request) : request_(std::move(request)) {}

    void main() override;

private:
    const DeleteRequest request_;
};

} // namespace tessaly
