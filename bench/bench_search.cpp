// Times the database half of a search over a Cache.db of N entries: the paged query, the row reader
// (property lists, icons) and the type filter, with everything posted to the main queue delivered.
// Usage: bench_search [N ...]   (default 10000 50000)
#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "operations/RequestOperation.h"
#include "support/CacheDbBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace tessaly;

namespace {

class CountingDelegate : public RequestOperationDelegate {
public:
    void addResults(const ResultBatch &batch) override { items += batch.results.size(); }
    void showDatabaseError(qint32 code) override { std::fprintf(stderr, "database error %d\n", code); }
    size_t items = 0;
};

const char *const kTypes[] = {"text/css",   "application/javascript",  "image/png", "image/jpeg",
                              "font/woff2", "text/html; charset=utf-8"};

void writeEntries(const QString &folder, int count)
{
    test::CacheDbBuilder builder(folder, test::CacheDbLayout::ReceiverTableWithDataOnFS);
    std::vector<test::CacheDbEntry> entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        test::CacheDbEntry entry;
        entry.requestKey = QStringLiteral("https://cdn%1.example/assets/%2/file-%3.bin?v=%4")
                               .arg(i % 50)
                               .arg(i % 997)
                               .arg(i)
                               .arg(i * 7);
        entry.timeStamp = QStringLiteral("2024-%1-%2 %3:%4:%5")
                              .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                              .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                              .arg(i % 24, 2, 10, QLatin1Char('0'))
                              .arg(i % 60, 2, 10, QLatin1Char('0'))
                              .arg((i / 60) % 60, 2, 10, QLatin1Char('0'));
        entry.headers = {{QStringLiteral("Content-Type"), QString::fromLatin1(kTypes[i % 6])},
                         {QStringLiteral("Content-Length"), QString::number(1000 + i)}};
        entry.body = QByteArray(64, 'b');
        entries.push_back(std::move(entry));
    }
    builder.addEntries(entries);
}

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
        QTemporaryDir dir;
        writeEntries(dir.path(), count);
        Util::setSafariCachePathForTesting(dir.path());
        DatabaseManager::sharedManager().resetForTesting();
        std::printf("%d entries:\n", count);
        timeSearch(QStringLiteral("all"), QString(), QString());
        timeSearch(QStringLiteral("images"), QString(), QStringLiteral("^image/"));
        timeSearch(QStringLiteral("text \"cdn7.\""), QStringLiteral("cdn7."), QString());
    }
    return 0;
}
