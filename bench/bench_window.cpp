// Drives the real main window (offscreen) over generated caches of N WebKit records and 5,000
// Cache.db entries and prints, beside the floor measured in the same run: the time until every row
// is in the table, the longest stall of the main thread while the rows stream in and the number of
// stalls over 16 ms (during the launch's own search and during a later one), the time a click on the
// URL header takes to give the sorted table and the longest stall meanwhile, and the resident and
// heap bytes that each listed item holds. Each figure with a goal is printed beside it.
// Usage: bench_window [--caches FOLDER] [N ...]   (default N: 10000 100000 300000; the caches are
// written once under FOLDER, default /tmp/tessaly-bench-caches, and reused)
#include "BenchCaches.h"
#include "StallMeter.h"

#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "operations/ListingOperation.h"
#include "app/MainInterface.h"
#include "platform/widgets/ApplicationMain.h"
#include "support/AppTestSupport.h"
#include "ui/ResultListController.h"
#include "ui/ResultTableModel.h"

#include <QHeaderView>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <malloc.h>

using namespace tessaly;

namespace {

constexpr int kEntries = 5000;
// The goals: no stall over bench::kStallNs anywhere, a sorted table within kSortGoalMs, and at most
// kBytesPerItemGoal resident bytes per listed item.
constexpr double kSortGoalMs = 1000;
constexpr double kBytesPerItemGoal = 700;

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

size_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? size_t(fields[1].toULongLong()) * size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

bool waitForAllRows(const TessalyAppDelegate &delegate, size_t rows)
{
    return test::processEventsUntil(
        [&] {
            return delegate.searchController().results()->arrangedObjects().size() >= rows &&
                   delegate.searchController().operations()->operationCount() == 0 &&
                   !delegate.searchController().resultFeed().hasPendingObjects();
        },
        600000);
}

void measure(const QString &root, int records)
{
    const QString cache = bench::generatedCache(root, records, kEntries);
    Util::setSafariCachePathForTesting(cache);
    DatabaseManager::sharedManager().resetForTesting();
    ListingOperation::resetClassValuesForTesting();

    size_t recordFiles = 0, rows = 0;
    const double walkFloor = bench::bestOfThree(
        [&] { return bench::readEveryRecord(QFile::encodeName(ListingOperation::recordsPath())); },
        recordFiles);
    const double databaseFloor =
        bench::bestOfThree([&] { return bench::readEveryEntry(cache + QStringLiteral("/Cache.db")); }, rows);
    const double floor = walkFloor + databaseFloor;
    const size_t expected = recordFiles + rows;

    // What an earlier size left free would otherwise count against this one's items.
    ::malloc_trim(0);
    const size_t heapBefore = heapInUse();
    const size_t residentBefore = residentBytes();
    std::shared_ptr<TessalyAppDelegate> delegate = loadMainInterface();
    QTableView *table = test::resultTable(*delegate);
    // The launch's own search also warms the caches of the file system and the database.
    bench::StallMeter launchStalls;
    launchStalls.start();
    finishLaunching(delegate);
    if (!waitForAllRows(*delegate, expected)) {
        std::printf("%7d records: the launch search did not list %zu rows\n", records, expected);
        return;
    }
    test::drainMainQueue();
    launchStalls.stop();

    // How much of the stalls the list and the table's own update take.
    QElapsedTimer updateClock;
    qint64 longestUpdate = 0, allUpdates = 0;
    const QMetaObject::Connection updateStarts =
        QObject::connect(delegate->searchController().results(),
                         &ResultListController::arrangedObjectsAboutToChange, [&] { updateClock.start(); });
    const QMetaObject::Connection updateEnds = QObject::connect(
        delegate->searchController().results(), &ResultListController::arrangedObjectsChanged, [&] {
            const qint64 spent = updateClock.nsecsElapsed();
            longestUpdate = std::max(longestUpdate, spent);
            allUpdates += spent;
        });

    bench::StallMeter stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    delegate->refreshResults();
    const bool listed = waitForAllRows(*delegate, expected);
    const double allRows = double(clock.nsecsElapsed()) / 1e9;
    test::drainMainQueue();
    stalls.stop();
    QObject::disconnect(updateStarts);
    QObject::disconnect(updateEnds);
    const size_t heapFull = heapInUse();
    const size_t residentFull = residentBytes();

    // A click on the URL header, until the table is sorted and painted.
    QHeaderView *header = table->horizontalHeader();
    const QPoint urlHeader(header->sectionViewportPosition(ResultTableModel::UrlColumn) +
                               header->sectionSize(ResultTableModel::UrlColumn) / 2,
                           header->height() / 2);
    int arrangements = 0;
    const QMetaObject::Connection arranged =
        QObject::connect(delegate->searchController().results(),
                         &ResultListController::arrangedObjectsChanged, [&] { ++arrangements; });
    bench::StallMeter clickStalls;
    clickStalls.start();
    clock.restart();
    QElapsedTimer handler;
    handler.start();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, urlHeader);
    const double clickHandler = double(handler.nsecsElapsed()) / 1e6;
    test::processEventsUntil([&] { return arrangements > 0; });
    QCoreApplication::processEvents();
    const double sorted = double(clock.nsecsElapsed()) / 1e6;
    clickStalls.stop();
    QObject::disconnect(arranged);

    const size_t items = delegate->searchController().results()->arrangedObjects().size();
    // The list lets its items go on a thread of its own.
    delegate->searchController().results()->setContent({});
    test::drainMainQueue();
    size_t heapEmpty = heapInUse();
    for (size_t previous = 0; previous != heapEmpty; heapEmpty = heapInUse()) {
        previous = heapEmpty;
        QThread::msleep(100);
    }

    const double perItem = double(std::max<size_t>(items, 1));
    std::printf("%7d records + %d entries: floor %.2f s (walk+open+read+fstat %.2f s, cursor %.3f s)\n",
                records, kEntries, floor, walkFloor, databaseFloor);
    std::printf(
        "  launch: longest stall %.1f ms (%.1f ms on the processor; goal %.0f ms), stalls over 16 ms %d\n",
        launchStalls.longestMs(), launchStalls.longestBusyMs(), double(bench::kStallNs) / 1e6,
        launchStalls.stalls());
    std::printf("  listing: all %zu rows %.2f s (%.2fx floor)%s; longest stall %.1f ms (%.1f ms on the "
                "processor; goal %.0f ms), stalls over 16 ms %d; list and table updates: longest %.1f ms, "
                "all %.2f s\n",
                items, allRows, allRows / floor, listed ? "" : " INCOMPLETE", stalls.longestMs(),
                stalls.longestBusyMs(), double(bench::kStallNs) / 1e6, stalls.stalls(),
                double(longestUpdate) / 1e6, double(allUpdates) / 1e9);
    std::printf(
        "  URL header click: sorted table after %.0f ms (goal %.0f ms), main thread %.1f ms in the click, "
        "longest stall %.1f ms (%.1f ms on the processor; goal %.0f ms)\n",
        sorted, kSortGoalMs, clickHandler, clickStalls.longestMs(), clickStalls.longestBusyMs(),
        double(bench::kStallNs) / 1e6);
    std::printf(
        "  memory: %.0f resident bytes per item (goal %.0f), %.0f heap bytes per item (heap before launch "
        "%.1f MB)\n",
        double(residentFull - residentBefore) / perItem, kBytesPerItemGoal,
        double(heapFull - heapEmpty) / perItem, double(heapBefore) / 1e6);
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

    const auto [root, sizes] = bench::parseArguments(argc, argv, {10000, 100000, 300000});
    for (const int records : sizes)
        measure(root, records);
    return 0;
}
