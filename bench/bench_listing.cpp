// Times a full WebKit listing of N records against the floor for that work on this machine: a walk of
// the same folders that opens each file, reads its first 512 bytes, asks for its size and time and
// closes it.
// Usage: bench_listing [--caches FOLDER] [N ...]   (default N: 10000 100000; caches as bench_window
// writes them, under the same default folder)
#include "BenchCaches.h"

#include "cache/Util.h"
#include "operations/ListingOperation.h"

#include <QGuiApplication>

using namespace tessaly;

namespace {

class CountingDelegate : public RequestOperationDelegate {
public:
    void addResults(const ResultBatch &batch) override { items += batch.results.size(); }
    void showDatabaseError(qint32) override {}
    size_t items = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const auto [root, sizes] = bench::parseArguments(argc, argv, {10000, 100000});

    for (const int count : sizes) {
        Util::setSafariCachePathForTesting(bench::generatedCache(root, count, 0));
        ListingOperation::resetClassValuesForTesting();

        size_t listed = 0;
        const double listing = bench::bestOfThree(
            [] {
                auto delegate = std::make_shared<CountingDelegate>();
                ListingOperation operation({.target = delegate});
                operation.main();
                QCoreApplication::processEvents();
                return delegate->items;
            },
            listed);
        size_t read = 0;
        const QByteArray records = QFile::encodeName(ListingOperation::recordsPath());
        const double floor = bench::bestOfThree([&] { return bench::readEveryRecord(records); }, read);
        std::printf("%7d records: listing %8.3f s, %10.0f records/s (%zu items); "
                    "walk+open+read+fstat %8.3f s, %10.0f files/s (%zu files); listing/floor %.2f\n",
                    count, listing, double(listed) / listing, listed, floor, double(read) / floor, read,
                    listing / floor);
    }
    return 0;
}
