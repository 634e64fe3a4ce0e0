#pragma once

// What the benchmarks share: generated caches kept between runs, and the floors, the least work that
// any reader of the same caches has to do on this machine.

#include "cachewriter/CacheDbBuilder.h"
#include "cachewriter/WebKitRecordBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::bench {

// What every benchmark takes: [--caches FOLDER] [N ...]; the caches live under FOLDER (default
// /tmp/tessaly-bench-caches), and without an N the benchmark's own sizes are measured.
struct Arguments {
    QString root = QStringLiteral("/tmp/tessaly-bench-caches");
    QList<int> sizes;
};

inline Arguments parseArguments(int argc, char **argv, const QList<int> &defaultSizes)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--caches" && i + 1 < argc)
            arguments.root = QString::fromLocal8Bit(argv[++i]);
        else
            arguments.sizes << QByteArray(argv[i]).toInt();
    }
    if (arguments.sizes.isEmpty())
        arguments.sizes = defaultSizes;
    return arguments;
}

const char *const kTypes[] = {"text/css",   "application/javascript",  "image/png", "image/jpeg",
                              "font/woff2", "text/html; charset=utf-8"};

// A Safari cache folder holding `records` WebKit records and `entries` Cache.db entries, made once
// under root and reused by later runs.
inline QString generatedCache(const QString &root, int records, int entries)
{
    const QString folder = QStringLiteral("%1/%2-records-%3-entries").arg(root).arg(records).arg(entries);
    const QString done = folder + QStringLiteral("/complete");
    if (QFile::exists(done))
        return folder;
    QDir(folder).removeRecursively();
    std::fprintf(stderr, "writing %d records and %d entries to %s\n", records, entries, qPrintable(folder));

    cachewriter::WebKitCacheWriter writer(folder, QStringLiteral("Version 16"));
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < records; ++i) {
        cachewriter::WebKitRecordBuilder record;
        record.setPartition(QStringLiteral("site%1.example").arg(i % 100))
            .setUrl(QStringLiteral("https://cdn%1.example/assets/%2/script.js?v=%3")
                        .arg(i % 100)
                        .arg(i)
                        .arg(i * 7))
            .setMimeType(i % 3 ? QStringLiteral("text/javascript") : QStringLiteral("image/png"))
            .setTrailer(QByteArray(600, 'h'))
            .setBody(QByteArray(300, 'b'));
        cachewriter::WebKitCacheWriter::Options options;
        options.partition = QStringLiteral("%1").arg(i % 100, 40, 16, QLatin1Char('0'));
        const QString path = writer.addRecord(record, options).recordPath;
        // Modification times spread over two months, so that the date order has work to do.
        const std::time_t when = now - std::time_t((quint64(i) * 2654435761u) % (60 * 86400));
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }

    cachewriter::CacheDbBuilder builder(folder, cachewriter::CacheDbLayout::ReceiverTableWithDataOnFS);
    std::vector<cachewriter::CacheDbEntry> rows;
    rows.reserve(size_t(entries));
    for (int i = 0; i < entries; ++i) {
        cachewriter::CacheDbEntry entry;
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
        rows.push_back(std::move(entry));
    }
    builder.addEntries(rows);
    QFile marker(done);
    if (!marker.open(QIODevice::WriteOnly))
        std::fprintf(stderr, "cannot mark %s as complete\n", qPrintable(folder));
    return folder;
}

// The WebKit floor: a walk of the record folders that opens every file, reads its first 512 bytes,
// asks for its size and time, and closes it. Answers the number of files read.
inline size_t readEveryRecord(const QByteArray &folder)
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
            files += readEveryRecord(child);
            continue;
        }
        const int fd = ::open(child.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[512];
        struct stat info;
        if (::read(fd, buffer, sizeof buffer) > 0 && ::fstat(fd, &info) == 0)
            ++files;
        ::close(fd);
    }
    ::closedir(dir);
    return files;
}

// Steps through statement, whose columns are those of the search's query, reading every column of
// every row as the row reader fetches it (texts as UTF-8, blobs as bytes). Answers the number of rows;
// bytes sums what was read, so that no read can be left out.
inline size_t readEveryRow(sqlite3_stmt *statement, size_t &bytes)
{
    size_t rows = 0;
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        bytes += size_t(sqlite3_column_int64(statement, 0));
        for (int column : {1, 2}) {
            bytes += sqlite3_column_text(statement, column) != nullptr;
            bytes += size_t(sqlite3_column_bytes(statement, column));
        }
        for (int column : {3, 4}) {
            bytes += sqlite3_column_blob(statement, column) != nullptr;
            bytes += size_t(sqlite3_column_bytes(statement, column));
        }
        bytes += size_t(sqlite3_column_int64(statement, 5));
        ++rows;
    }
    return rows;
}

// The Cache.db floor: one cursor over the search's query, every column of every row read as the
// row reader reads it. Answers the number of rows.
inline size_t readEveryEntry(const QString &databasePath)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT A.entry_ID, request_key, time_stamp, response_object, receiver_data, isDataOnFS "
        "FROM cfurl_cache_response AS A, cfurl_cache_blob_data AS B, "
        "cfurl_cache_receiver_data AS C WHERE A.entry_ID = B.entry_ID AND request_key LIKE '%' "
        "AND A.entry_ID = C.entry_ID ORDER BY time_stamp DESC",
        -1, &statement, nullptr);
    size_t bytes = 0;
    const size_t rows = readEveryRow(statement, bytes);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return bytes > 0 ? rows : 0;
}

// The shortest of three timed runs, in seconds; count is what the last run answered.
inline double bestOfThree(const std::function<size_t()> &run, size_t &count)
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

} // namespace tessaly::bench
