// Times the database half of a search over a Cache.db of N entries: the paged query, the row reader
// (property lists, dates, names) and the type filter, with everything posted to the main queue
// delivered. Beside it two floors: one plain cursor over the whole query, and plain cursors over the
// search's own pages of 500, whose OFFSET cost belongs to the query; the search's time over the paged
// floor is what building the items costs on top of reading their rows.
// Usage: bench_search [N ...]   (default 10000 50000; caches as bench_window writes them)
#include "BenchCaches.h"

#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "operations/RequestOperation.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <sqlite3.h>

using namespace tessaly;

namespace {

class CountingDelegate : public RequestOperationDelegate {
public:
    void addResults(const ResultBatch &batch) override { items += batch.results.size(); }
    void showDatabaseError(qint32 code) override { std::fprintf(stderr, "database error %d\n", code); }
    size_t items = 0;
};

// The search's paged query run with plain cursors, page after page until one comes back short, on a
// connection with the search's page cache. Answers the number of rows.
size_t readEveryPage(const QString &databasePath)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    size_t rows = 0;
    size_t bytes = 0;
    for (int offset = 0;; offset += kResultBatchLimit) {
        const QByteArray query =
            QByteArrayLiteral("SELECT A.entry_ID, request_key, time_stamp, response_object, receiver_data, "
                              "isDataOnFS FROM cfurl_cache_response AS A, cfurl_cache_blob_data AS B, "
                              "cfurl_cache_receiver_data AS C WHERE A.entry_ID = B.entry_ID AND request_key "
                              "LIKE ? AND A.entry_ID = C.entry_ID ORDER BY time_stamp DESC LIMIT ") +
            QByteArray::number(kResultBatchLimit) + " OFFSET " + QByteArray::number(offset);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, query.constData(), -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, "%%", -1, SQLITE_STATIC);
        const size_t pageRows = bench::readEveryRow(statement, bytes);
        sqlite3_finalize(statement);
        rows += pageRows;
        if (!statement || pageRows < size_t(kResultBatchLimit))
            break;
    }
    sqlite3_close(db);
    return bytes > 0 ? rows : 0;
}

// The search's time in seconds, the best of three, with its items counted.
double timeSearch(const QString &label, const QString &text, const QString &pattern)
{
    size_t items = 0;
    const double seconds = bench::bestOfThree(
        [&] {
            auto delegate = std::make_shared<CountingDelegate>();
            RequestOperation operation({.searchString = text, .typeFilter = pattern, .target = delegate});
            operation.main();
            QCoreApplication::processEvents();
            return delegate->items;
        },
        items);
    std::printf("  %-22s %8.3f s  %9zu items  %10.0f items/s\n", qPrintable(label), seconds, items,
                double(items) / seconds);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {10000, 50000};
    for (int count : counts) {
        const QString cache = bench::generatedCache(QStringLiteral("/tmp/tessaly-bench-caches"), 0, count);
        Util::setSafariCachePathForTesting(cache);
        DatabaseManager::sharedManager().resetForTesting();
        size_t rows = 0;
        const double floor = bench::bestOfThree(
            [&] { return bench::readEveryEntry(cache + QStringLiteral("/Cache.db")); }, rows);
        size_t pagedRows = 0;
        const double pagedFloor =
            bench::bestOfThree([&] { return readEveryPage(cache + QStringLiteral("/Cache.db")); }, pagedRows);
        std::printf("%d entries: one cursor over every row %.3f s (%zu rows); cursors over the pages of %d "
                    "%.3f s (%zu rows)\n",
                    count, floor, rows, kResultBatchLimit, pagedFloor, pagedRows);
        const double all = timeSearch(QStringLiteral("all"), QString(), QString());
        timeSearch(QStringLiteral("images"), QString(), QStringLiteral("^image/"));
        timeSearch(QStringLiteral("text \"cdn7.\""), QStringLiteral("cdn7."), QString());
        std::printf("  search (\"all\") / paged cursors %.2f\n", all / pagedFloor);
    }
    return 0;
}
