// Times the database half of a search over a Cache.db of N entries: the paged query, the row reader
// (property lists, dates, names) and the type filter, with everything posted to the main queue
// delivered; beside it the floor, one plain cursor over the same query reading every column.
// Usage: bench_search [N ...]   (default 10000 50000; caches as bench_window writes them)
#include "BenchCaches.h"

#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "operations/RequestOperation.h"

#include <QCoreApplication>
#include <QGuiApplication>

using namespace tessaly;

namespace {

class CountingDelegate : public RequestOperationDelegate {
public:
    void addResults(const ResultBatch &batch) override { items += batch.results.size(); }
    void showDatabaseError(qint32 code) override { std::fprintf(stderr, "database error %d\n", code); }
    size_t items = 0;
};

void timeSearch(const QString &label, const QString &text, const QString &pattern)
{
    auto delegate = std::make_shared<CountingDelegate>();
    RequestOperation operation({.searchString = text, .typeFilter = pattern, .target = delegate});
    QElapsedTimer timer;
    timer.start();
    operation.main();
    QCoreApplication::processEvents();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("  %-22s %8.3f s  %9zu items  %10.0f items/s\n", qPrintable(label), seconds, delegate->items,
                double(delegate->items) / seconds);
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
        std::printf("%d entries: one cursor over every row %.3f s (%zu rows)\n", count, floor, rows);
        timeSearch(QStringLiteral("all"), QString(), QString());
        timeSearch(QStringLiteral("images"), QString(), QStringLiteral("^image/"));
        timeSearch(QStringLiteral("text \"cdn7.\""), QStringLiteral("cdn7."), QString());
    }
    return 0;
}
