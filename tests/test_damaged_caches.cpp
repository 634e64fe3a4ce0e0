// Damaged cache files: whatever bytes a record, a response property list or a Cache.db page holds,
// reading, searching and exporting end normally, leave no file open and hold no lock.
#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "cache/WebKitCacheItem.h"
#include "cachewriter/CacheDbBuilder.h"
#include "cachewriter/WebKitRecordBuilder.h"
#include "operations/RequestOperation.h"
#include "platform/PropertyList.h"
#include "platform/SystemLog.h"
#include "support/DatabaseFixture.h"
#include "support/EventLoop.h"
#include "support/RecordingDelegate.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

int openFileCount()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Overwrites a few bytes, or cuts the data short, at positions drawn from the generator.
QByteArray damaged(QByteArray bytes, std::mt19937 &random, qsizetype firstMutable = 0)
{
    // Data no longer than the protected prefix comes back whole, because the distribution below
    // needs firstMutable to be at most size - 1; an 8-byte input with firstMutable 8 is returned
    // unchanged.
    if (bytes.size() <= firstMutable)
        return bytes;
    // Positions run from firstMutable to the last byte inclusive, so the leading bytes (a magic, a
    // database header) are never changed or cut off.
    std::uniform_int_distribution<qsizetype> position(firstMutable, bytes.size() - 1);
    switch (random() % 3) {
    case 0:
        // Cutting at position firstMutable keeps exactly the protected prefix; with firstMutable 0
        // the result may be empty.
        bytes.truncate(position(random));
        break;
    case 1:
        // The four positions are drawn independently and may repeat, and a drawn byte may equal
        // the old one, so fewer than four bytes can actually change.
        for (int i = 0; i < 4; ++i)
            bytes[position(random)] = char(random());
        break;
    default: {
        // A length field gone wild: 0xFF over four bytes.
        const qsizetype at = position(random);
        // The run is clipped at the end of the data: with 10 bytes and a position of 8, only bytes
        // 8 and 9 become 0xFF.
        for (qsizetype i = at; i < std::min(at + 4, bytes.size()); ++i)
            bytes[i] = char(0xFF);
    }
    }
    return bytes;
}

TEST(DamagedCaches, RecordsNeverCrashTheReaderOrItsBodyOperations)
{
    SystemLogCapture quiet;
    QTemporaryDir dir;
    // A fixed seed gives the same sequence of damage on every run, so a crash found here repeats.
    std::mt19937 random(20261214);
    // -1 marks that no baseline has been taken yet; it is taken once, after the first undamaged
    // item, and compared against at the end.
    int filesBefore = -1;
    int listed = 0;
    for (qint32 version : {4, 9, 11, 12, 13, 14, 16}) {
        WebKitRecordBuilder builder;
        builder.setVersion(version).setUrl(QStringLiteral("https://example.org/a/picture.png"));
        builder.setMimeType(QStringLiteral("image/png")).setBody(pngBytes());
        const QByteArray record = builder.record(true);
        if (filesBefore < 0) {
            // The first item loads the type registry and the icon theme, which stay open.
            const QString pristine = dir.filePath(QStringLiteral("pristine"));
            ASSERT_TRUE(WebKitCacheWriter::writeFile(pristine, record));
            const auto item = WebKitCacheItem::fromPath(pristine);
            ASSERT_TRUE(item);
            EXPECT_FALSE(item->previewImage().isNull());
            // The baseline is counted after those stay-open files exist, so they are not mistaken
            // for descriptors left open by the damaged records.
            filesBefore = openFileCount();
        }
        for (int round = 0; round < 300; ++round) {
            const QString path = dir.filePath(QStringLiteral("r%1-%2").arg(version).arg(round));
            ASSERT_TRUE(WebKitCacheWriter::writeFile(path, damaged(record, random)));
            const auto item = WebKitCacheItem::fromPath(path);
            // A record the reader refuses yields no item, which counts as a normal end.
            if (!item)
                continue;
            ++listed;
            // The image itself is ignored; only that decoding a damaged body returns is checked.
            item->previewImage();
            const QString copy = path + QStringLiteral(".out");
            if (item->exportItemAtPath(copy)) {
                // An export writes at most the body that the record file held, so the copy can
                // never be larger than the damaged file it came from.
                EXPECT_LE(QFileInfo(copy).size(), QFileInfo(path).size());
            }
        }
    }
    // Without this, a reader that refused every damaged record would pass without ever reaching
    // the body operations.
    EXPECT_GT(listed, 0); // some damage leaves a readable record
    // After 7 versions of 300 damaged records each, 2100 in all, the process must hold no more
    // descriptors than after the first undamaged item.
    EXPECT_EQ(openFileCount(), filesBefore);
}

TEST(DamagedCaches, ResponsePropertyListsNeverCrashTheReader)
{
    const QByteArray plist =
        CacheDbBuilder::responseObject({{QStringLiteral("Content-Type"), QStringLiteral("text/css")},
                                        {QStringLiteral("Content-Length"), QStringLiteral("1234")}},
                                       QStringLiteral("https://example.org/site.css"));
    std::mt19937 random(7);
    int readable = 0;
    for (int round = 0; round < 3000; ++round) {
        // The first eight bytes are the magic; damage behind it reaches the binary parser.
        if (PropertyList::read(damaged(plist, random, 8)))
            ++readable;
    }
    // Both bounds are checked: some damaged lists must still parse and some must be refused, so
    // each of the parser's outcomes is reached.
    EXPECT_GT(readable, 0);
    EXPECT_LT(readable, 3000);
}

TEST(DamagedCaches, DamagedDatabasePagesEndASearchWithResultsOrAnAlert)
{
    SystemLogCapture quiet;
    QTemporaryDir dir;
    std::mt19937 random(99);
    std::vector<CacheDbEntry> entries;
    for (int i = 0; i < 120; ++i) {
        CacheDbEntry entry;
        entry.requestKey = QStringLiteral("https://example.org/file-%1.css").arg(i);
        entry.headers = {{QStringLiteral("Content-Type"), QStringLiteral("text/css")}};
        // Bodies range from 200 to 319 bytes, so no two entries have the same size.
        entry.body = QByteArray(200 + i, 'x');
        entries.push_back(entry);
    }
    const QString pristineFolder = dir.filePath(QStringLiteral("pristine"));
    {
        CacheDbBuilder builder(pristineFolder, CacheDbLayout::ReceiverTableWithDataOnFS);
        ASSERT_TRUE(builder.isValid()) << builder.errorString().toStdString();
        ASSERT_EQ(builder.addEntries(entries).size(), entries.size());
    }
    const QByteArray pristine = fileContents(QDir(pristineFolder).filePath(QStringLiteral("Cache.db")));
    // More than 4096 bytes means the file has room beyond its first page, so damage past the
    // protected header can land on later pages.
    ASSERT_GT(pristine.size(), 4096);

    // The baseline is taken before any round, so a descriptor left open by any of the 40 searches
    // raises the final count.
    const int filesBefore = openFileCount();
    for (int round = 0; round < 40; ++round) {
        const QString folder = dir.filePath(QStringLiteral("round-%1").arg(round));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The header page stays whole so that the file still opens as a database.
        ASSERT_TRUE(WebKitCacheWriter::writeFile(QDir(folder).filePath(QStringLiteral("Cache.db")),
                                                 damaged(pristine, random, 100)));
        // Each round points the cache path at its own folder and resets the shared manager, so the
        // search opens this round's damaged file and not a connection left from the round before.
        Util::setSafariCachePathForTesting(folder);
        DatabaseManager::sharedManager().resetForTesting();

        auto delegate = std::make_shared<RecordingDelegate>();
        RequestOperation operation({.target = delegate});
        // The operation runs on this thread; what it posts to the main queue reaches the delegate
        // only once drainMainQueue runs.
        operation.main();
        drainMainQueue();
        EXPECT_TRUE(databaseIsReleased()) << "round " << round;
        // A round passes only when it ends in a result batch, an error passed to the delegate, or
        // the logged failure to open the database; ending with none of these fails it.
        EXPECT_TRUE(!delegate->batches.empty() || !delegate->errors.empty() ||
                    quiet.count("Could not open db.") > 0)
            << "round " << round;
        for (const CacheItemPtr &item : delegate->items())
            item->exportItemAtPath(QDir(folder).filePath(QStringLiteral("export")));
        EXPECT_TRUE(databaseIsReleased()) << "round " << round;
    }
    EXPECT_EQ(openFileCount(), filesBefore);
}

} // namespace
