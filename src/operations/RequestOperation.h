#pragma once

#include "operations/SearchTypes.h"
#include "platform/Operation.h"

#include <QString>

#include <memory>

namespace tessaly {

class SqliteDatabase;

// The database half of a search: reads the Cache.db entries whose request key matches the search
// text, newest first, in pages of 500 rows, and hands each page's items that pass the type filter
// to the target. Holds the database lock for its whole run.
// Threads: made on the main thread before it is queued; main() runs on a search-queue thread and
// reaches the target only through functions posted to the main queue.
class RequestOperation : public Operation {
public:
    explicit RequestOperation(SearchRequest request = {}) : request_(std::move(request)) {}

    const SearchRequest &request() const { return request_; }

    void main() override;

private:
    // Reads one page; false when the run was cancelled within it (nothing is posted then).
    bool readPage(SqliteDatabase &db, const QString &query, bool *lastPage);
    void postDatabaseError(qint32 code) const;

    const SearchRequest request_;
};

} // namespace tessaly
