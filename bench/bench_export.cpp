// Exports every item of a generated cache (WebKit records and Cache.db entries, N items in all) through
// the real export command (offscreen), and prints beside the floor measured in the same run: items
// exported per second, and the longest turn of the main thread from the command until the sheet
// closed (the command itself, which queues the export, and the progress steps). The floor writes the same
// bodies with the items' own export, one after the other, into a folder of its own.
// Usage: bench_export [--caches FOLDER] [N ...]   (default N: 20000; the caches are written once under
// FOLDER, default /tmp/tessaly-bench-caches, and reused)
#include "BenchCaches.h"

#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "operations/ListingOperation.h"
#include "support/AppTestSupport.h"
#include "ui/ResultListController.h"

#include <QDialog>
#include <QStandardPaths>

using namespace tessaly;

namespace {

// Runs step on the main thread and keeps the longest time a step took: one turn of the main loop.
class TurnMeter {
public:
    template <typename Step> void run(Step step)
    {
        QElapsedTimer clock;
        clock.start();
        step();
        longest_ = std::max(longest_, clock.nsecsElapsed());
    }
    double longestMs() const { return double(longest_) / 1e6; }

private:
    qint64 longest_ = 0;
};

void measure(const QString &root, int items)
{
    const int records = items / 2;
    const QString cache = bench::generatedCache(root, records, items - records);
    Util::setSafariCachePathForTesting(cache);
    DatabaseManager::sharedManager().resetForTesting();
    ListingOperation::resetClassValuesForTesting();

    std::shared_ptr<TessalyAppDelegate> delegate = test::launchApplication();
    if (!test::processEventsUntil([&] { return delegate->searchController().searchId() == 1; }) ||
        !test::processEventsUntil(
            [&] { return delegate->searchController().results()->arrangedObjects().size() >= size_t(items); },
            600000) ||
        !test::waitForSearch(*delegate)) {
        std::printf("%d items: the search did not list them\n", items);
        return;
    }
    IndexSet all;
    for (qsizetype i = 0; i < qsizetype(delegate->searchController().results()->arrangedObjects().size());
         ++i)
        all.insert(i);
    delegate->searchController().results()->setSelectionIndexes(all);
    const std::vector<CacheItemPtr> selected = delegate->searchController().results()->selectedObjects();

    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString floorFolder = downloads + QStringLiteral("/floor");
    size_t written = 0;
    const double floor = bench::bestOfThree(
        [&] {
            QDir(floorFolder).removeRecursively();
            QDir().mkpath(floorFolder);
            size_t files = 0;
            for (size_t i = 0; i < selected.size(); ++i)
                files += selected[i]->exportItemAtPath(floorFolder + QLatin1Char('/') + QString::number(i))
                             ? 1
                             : 0;
            return files;
        },
        written);
    QDir(floorFolder).removeRecursively();

    double best = 0, longestTurn = 0;
    size_t exported = 0;
    for (int run = 0; run < 3; ++run) {
        QDir(downloads).removeRecursively();
        TurnMeter turns;
        QElapsedTimer clock;
        clock.start();
        turns.run([&] { delegate->retrieveResources(); });
        // Each pass delivers what is pending, as one turn of the main loop does.
        const auto ended = [&] {
            return !delegate->exportController().sheet()->isVisible() &&
                   delegate->exportController().queue()->operationCount() == 0;
        };
        while (!ended() && clock.elapsed() < 600000)
            turns.run([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!ended()) {
            std::printf("%d items: the export did not end\n", items);
            return;
        }
        exported = size_t(QDir(downloads + QStringLiteral("/Tessaly")).count()) - 2;
        if (run == 0 || seconds < best)
            best = seconds;
        longestTurn = std::max(longestTurn, turns.longestMs());
    }
    std::printf("%d items: export %.2f s, %.0f items/s (%zu files); floor %.2f s, %.0f items/s (%zu files); "
                "%.2fx floor; longest main-thread turn %.1f ms\n",
                items, best, double(exported) / best, exported, floor, double(written) / floor, written,
                best / floor, longestTurn);
    std::fflush(stdout);
    delegate.reset();
    test::drainMainQueue();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    test::prepareWindowApplication();
    QApplication app(argc, argv);

    const auto [root, sizes] = bench::parseArguments(argc, argv, {20000});
    for (const int items : sizes)
        measure(root, items);
    return 0;
}
