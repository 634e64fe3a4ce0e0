// Times a full WebKit listing of N records against the floor for that work on this machine: a walk of
// the same folders that opens each file, reads its first 512 bytes and closes it.
// Usage: bench_listing [N ...]   (default 10000 100000)
#include "cache/Util.h"
#include "operations/ListingOperation.h"
#include "support/WebKitRecordBuilder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace tessaly;

namespace {

class CountingDelegate : public RequestOperationDelegate {
public:
    void addResults(const ResultBatch &batch) override { items += batch.results.size(); }
    void showDatabaseError(qint32) override {}
    size_t items = 0;
};

void writeRecords(const QString &cache, int count)
{
    test::WebKitCacheWriter writer(cache, QStringLiteral("Version 16"));
    for (int i = 0; i < count; ++i) {
        test::WebKitRecordBuilder record;
        record.setPartition(QStringLiteral("site%1.example").arg(i % 100))
            .setUrl(QStringLiteral("https://cdn%1.example/assets/%2/script.js?v=%3")
                        .arg(i % 100)
                        .arg(i)
                        .arg(i * 7))
            .setMimeType(i % 3 ? QStringLiteral("text/javascript") : QStringLiteral("image/png"))
            .setTrailer(QByteArray(600, 'h'))
            .setBody(QByteArray(2000, 'b'));
        test::WebKitCacheWriter::Options options;
        options.partition = QStringLiteral("%1").arg(i % 100, 40, 16, QLatin1Char('0'));
        writer.addRecord(record, options);
    }
}

size_t openAndReadFloor(const QByteArray &folder)
{
    size_t files = 0;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray child = folder + '/' + entry->d_name;
        if (entry->d_type == DT_DIR) {
            files += openAndReadFloor(child);
            continue;
        }
        const int fd = ::open(child.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[512];
        if (::read(fd, buffer, sizeof buffer) > 0)
            ++files;
        ::close(fd);
    }
    ::closedir(dir);
    return files;
}

double bestOfThree(const std::function<size_t()> &run, size_t &count)
{
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        count = run();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {10000, 100000};

    for (const int count : sizes) {
        QTemporaryDir cache;
        writeRecords(cache.path(), count);
        Util::setSafariCachePathForTesting(cache.path());
        ListingOperation::resetClassValuesForTesting();

        size_t listed = 0;
        const double listing = bestOfThree(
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
        const double floor = bestOfThree([&] { return openAndReadFloor(records); }, read);
        std::printf("%7d records: listing %8.3f s, %10.0f records/s (%zu items); "
                    "open+read 512 bytes %8.3f s, %10.0f files/s (%zu files); listing/floor %.2f\n",
                    count, listing, double(listed) / listing, listed, floor, double(read) / floor, read,
                    listing / floor);
    }
    return 0;
}
