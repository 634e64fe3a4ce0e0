#pragma once

#include "cache/CacheItemInterface.h"

#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// Deletes a selection of items from their caches in one run, in selection order. The Cache.db
// entries share one transaction, in groups under a savepoint each; a group with a failure is rolled
// back and its entries tried one by one, so that every entry goes whole or stays whole. Their body
// files go only once the commit has made their rows' removal final. A long run thus syncs the
// database once, not once per entry. Items of other stores remove their own files as they come.
// The first busy answer (another process holds Cache.db) ends the run: what was deleted before it
// is committed without waiting again, the rest stays. A run asked to stop ends between two entries
// the same way, so that quitting never waits out the busy limit.
// Threads: any one thread, which holds an open DatabaseSession for the whole run.
class CacheDeletion {
public:
    struct Outcome {
        // The items that left their cache; the others stayed whole.
        std::vector<CacheItemPtr> deleted;
        // The SQLite code of the latest failure that kept a database entry, already logged; none
        // when every database entry tried went.
        std::optional<qint32> databaseError;
    };

    static Outcome run(const std::vector<CacheItemPtr> &items,
                       const std::function<bool()> &stopRequested = {});
};

} // namespace tessaly
