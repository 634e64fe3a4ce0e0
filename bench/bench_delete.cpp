// Deletes every row of the real main window (offscreen) over generated Cache.db files of N entries,
// a quarter of them with a body file of their own, in a rollback journal and in WAL, and prints the
// items deleted per second beside the floor measured in the same run (one DELETE per table per entry
// in one transaction, then the unlinking of the same files), and the longest stall of the main
// thread from the confirmation until the rows have left.
// Usage: bench_delete [--caches FOLDER] [N ...]   (default N: 4000 10000 40000; the caches are
// written once under FOLDER, default /tmp/tessaly-bench-caches, and copied for every run)
#include "BenchCaches.h"
#include "StallMeter.h"

#include "cache/DatabaseManager.h"
#include "cachewriter/CacheDbBuilder.h"
#include "cache/Util.h"
#include "operations/ListingOperation.h"
#include "support/AppTestSupport.h"
#include "ui/ResultListController.h"

#include <QTemporaryDir>

#include <filesystem>

using namespace tessaly;
using namespace tessaly::cachewriter;

namespace {

constexpr int kRounds = 5;

// A cache folder of entries Cache.db entries in journal mode `mode`, every fourth with its body
// in fsCachedData, made once under root.
QString templateCache(const QString &root, int entries, const char *mode)
{
    const QString folder =
        QStringLiteral("%1/delete-%2-entries-%3").arg(root).arg(entries).arg(QLatin1String(mode));
    const QString done = folder + QStringLiteral("/complete");
    if (QFile::exists(done))
        return folder;
    QDir(folder).removeRecursively();
    std::fprintf(stderr, "writing %d entries to %s\n", entries, qPrintable(folder));
    cachewriter::CacheDbBuilder builder(folder, cachewriter::CacheDbLayout::ReceiverTableWithDataOnFS);
    std::vector<cachewriter::CacheDbEntry> rows(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        cachewriter::CacheDbEntry &entry = rows[size_t(i)];
        entry.requestKey =
            QStringLiteral("https://cdn%1.example/assets/%2/file-%3.bin").arg(i % 50).arg(i % 997).arg(i);
        entry.headers = {{QStringLiteral("Content-Type"), QString::fromLatin1(bench::kTypes[i % 6])}};
        entry.body = QByteArray(64 + i % 512, 'b');
        entry.isDataOnFS = i % 4 == 0;
        entry.fsCachedDataName = "BODY-" + QByteArray::number(i);
    }
    builder.addEntries(rows);
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(builder.databasePath()).constData(), &db);
    sqlite3_exec(db, (QByteArray("PRAGMA journal_mode=") + mode).constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QFile marker(done);
    if (!marker.open(QIODevice::WriteOnly))
        std::fprintf(stderr, "cannot mark %s as complete\n", qPrintable(folder));
    return folder;
}

// A fresh copy of the template, to be deleted from.
QString copyOf(const QString &folder, const QTemporaryDir &scratch, int round)
{
    const QString copy = scratch.filePath(QStringLiteral("copy%1").arg(round));
    std::filesystem::remove_all(QFile::encodeName(copy).toStdString());
    std::filesystem::copy(QFile::encodeName(folder).toStdString(), QFile::encodeName(copy).toStdString(),
                          std::filesystem::copy_options::recursive);
    // Written to disk now, so that the deletion does not pay for the copy's write-back.
    ::sync();
    return copy;
}

using Entries = std::vector<std::pair<qint64, QByteArray>>;

// Every entry of the copy with the path of its body file (empty for a body in the database), as the
// window knows them once it has listed the copy.
Entries entriesOf(const QString &folder)
{
    Entries entries;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/Cache.db")).constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *list = nullptr;
    sqlite3_prepare_v2(db, "SELECT entry_ID, isDataOnFS, receiver_data FROM cfurl_cache_receiver_data", -1,
                       &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        entries.emplace_back(sqlite3_column_int64(list, 0),
                             sqlite3_column_int(list, 1)
                                 ? QFile::encodeName(folder) + "/fsCachedData/" +
                                       reinterpret_cast<const char *>(sqlite3_column_text(list, 2))
                                 : QByteArray());
    sqlite3_finalize(list);
    sqlite3_close(db);
    return entries;
}

// The floor: one DELETE per table per entry, each prepared once, in one transaction; then the body
// files are unlinked. Answers the number of entries deleted.
size_t deletePlainly(const QString &folder, const Entries &entries)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/Cache.db")).constData(), &db,
                    SQLITE_OPEN_READWRITE, nullptr);
    const char *const statements[] = {"DELETE FROM cfurl_cache_receiver_data WHERE entry_ID = ?",
                                      "DELETE FROM cfurl_cache_response WHERE entry_ID = ?",
                                      "DELETE FROM cfurl_cache_blob_data WHERE entry_ID = ?"};
    sqlite3_stmt *deletes[3];
    for (int i = 0; i < 3; ++i)
        sqlite3_prepare_v2(db, statements[i], -1, &deletes[i], nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto &[id, file] : entries) {
        for (sqlite3_stmt *statement : deletes) {
            sqlite3_bind_int64(statement, 1, id);
            sqlite3_step(statement);
            sqlite3_reset(statement);
        }
    }
    const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (sqlite3_stmt *statement : deletes)
        sqlite3_finalize(statement);
    sqlite3_close(db);
    for (const auto &[id, file] : entries)
        if (!file.isEmpty())
            ::unlink(file.constData());
    return committed ? entries.size() : 0;
}

struct WindowRun {
    double seconds = 0;
    double longestStallMs = 0;
    size_t deleted = 0;
};

// Lists the copy in the window, selects every row and confirms the deletion; times it until the rows
// have left.
WindowRun deleteInWindow(const QString &folder)
{
    Util::setSafariCachePathForTesting(folder);
    DatabaseManager::sharedManager().resetForTesting();
    ListingOperation::resetClassValuesForTesting();
    WindowRun run;
    std::shared_ptr<TessalyAppDelegate> delegate = test::launchApplication();
    test::processEventsUntil([&] { return delegate->searchController().searchId() == 1; });
    if (!test::waitForSearch(*delegate))
        return run;
    const size_t listed = delegate->searchController().results()->arrangedObjects().size();
    IndexSet all;
    for (size_t row = 0; row < listed; ++row)
        all.insert(all.end(), qsizetype(row));
    delegate->searchController().results()->setSelectionIndexes(std::move(all));
    test::waitForPreview(*delegate);

    bench::StallMeter stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    delegate->didConfirmDeleteResources();
    test::processEventsUntil([&] { return !delegate->commandController().isDeleting(); }, 600000);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    stalls.stop();
    run.longestStallMs = stalls.longestMs();
    run.deleted = listed - delegate->searchController().results()->arrangedObjects().size();
    delegate.reset();
    test::drainMainQueue();
    return run;
}

void measure(const QString &root, int entries, const char *mode)
{
    const QString folder = templateCache(root, entries, mode);
    QTemporaryDir scratch(root + QStringLiteral("/delete-run-XXXXXX"));
    // The floor and the window take turns, so that both meet the same load of the machine.
    double floor = 1e300;
    size_t floorDeleted = 0;
    WindowRun best{1e300, 0, 0};
    double worstStall = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString copy = copyOf(folder, scratch, 2 * round);
        const Entries entries = entriesOf(copy);
        QElapsedTimer clock;
        clock.start();
        floorDeleted = deletePlainly(copy, entries);
        floor = std::min(floor, double(clock.nsecsElapsed()) / 1e9);

        const WindowRun run = deleteInWindow(copyOf(folder, scratch, 2 * round + 1));
        worstStall = std::max(worstStall, run.longestStallMs);
        if (run.seconds < best.seconds)
            best = run;
    }
    std::printf("%6d entries, journal %-6s: floor %.3f s (%.0f items/s, %zu deleted); window %.3f s "
                "(%.0f items/s, %zu rows left the list, %.2fx floor); longest main-thread stall %.1f ms "
                "(worst of %d runs; best of each)\n",
                entries, mode, floor, double(floorDeleted) / floor, floorDeleted, best.seconds,
                double(best.deleted) / best.seconds, best.deleted, best.seconds / floor, worstStall, kRounds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    test::prepareWindowApplication();
    QApplication app(argc, argv);

    const auto [root, sizes] = bench::parseArguments(argc, argv, {4000, 10000, 40000});
    QDir().mkpath(root);
    for (const int entries : sizes)
        for (const char *mode : {"DELETE", "WAL"})
            measure(root, entries, mode);
    return 0;
}
