#pragma once

#include "cache/CacheItemInterface.h"
#include "operations/OperationTarget.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tessaly {

// What a search operation hands to the main thread: at most 500 items of one search run, in the
// order they were accepted, with the run's id.
struct ResultBatch {
    std::vector<CacheItemPtr> results;
    std::uint64_t searchId = 0;
};

inline constexpr int kResultBatchLimit = 500;

// The controller that both search operations report to.
// Threads: called only on the main thread, from functions posted to the main queue.
class RequestOperationDelegate {
public:
    virtual ~RequestOperationDelegate() = default;
    virtual void addResults(const ResultBatch &batch) = 0;
    virtual void showDatabaseError(qint32 code) = 0;
};

// What a search run hands to each of its two operations; read once when the operation is made.
struct SearchRequest {
    // Empty means that no text test is made.
    QString searchString = {};
    // A regular expression searched in the item's MIME type (see typeFilterPattern()).
    QString typeFilter = {};
    std::uint64_t searchId = 0;
    OperationTarget<RequestOperationDelegate> target = {};
};

// The type filter choice of the main window.
enum TypeFilterIndex : qint32 {
    TypeFilterAll = 0,
    TypeFilterImages = 1,
    TypeFilterAudio = 2,
    TypeFilterVideo = 3,
    TypeFilterFonts = 4,
    TypeFilterPDF = 5,
};

// The MIME-type pattern (a regular expression) of a type filter choice; empty for all and for any
// value outside the list.
QString typeFilterPattern(qint32 typeFilter);

} // namespace tessaly
