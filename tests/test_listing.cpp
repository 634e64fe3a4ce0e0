// The WebKit listing: where the cache lies, which files the walk finds, what reaches the delegate in
// which batches, and where a cancellation stops it.
#include "cache/Util.h"
#include "cache/WebKitCacheItem.h"
#include "cache/WebKitRecordWalker.h"
#include "cachewriter/WebKitRecordBuilder.h"
#include "operations/ListingOperation.h"
#include "platform/MainQueue.h"
#include "platform/OperationQueue.h"
#include "platform/SystemLog.h"
#include "support/EventLoop.h"
#include "support/RecordingDelegate.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <dirent.h>
#include <future>
#include <thread>
#include <unistd.h>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

// Google Test finds this overload for QString through argument-dependent lookup, so a failed
// EXPECT_EQ on paths or URLs prints the text in quotes rather than the object's bytes.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Each test gets a fresh temporary cache folder, a writer that puts records under its "Version 16"
// folder, and a delegate that records what a listing delivers. The listing's class values are
// pointed at that folder before each test and forgotten after it.
class Listing : public ::testing::Test {
protected:
    void SetUp() override { useCache(cache_.path()); }
    void TearDown() override
    {
        EXPECT_TRUE(delegate_->errors.empty()) << "the listing never reports database errors";
        // Forgetting the class values here keeps one test's cache location from leaking into the
        // next, since they are worked out once and then kept.
        ListingOperation::resetClassValuesForTesting();
    }

    static void useCache(const QString &path)
    {
        Util::setSafariCachePathForTesting(path);
        // The reset must follow the new path. The class values are worked out on first use and
        // kept, so without it they would still describe the previous folder.
        ListingOperation::resetClassValuesForTesting();
    }

    std::shared_ptr<ListingOperation> operation(const QString &search = {}, const QString &filter = {},
                                                std::uint64_t searchId = 42)
    {
        // searchId defaults to 42 and every operation reports to the fixture's delegate_, so
        // batches from several operations in one test pile up in the same recording.
        return std::make_shared<ListingOperation>(SearchRequest{search, filter, searchId, delegate_});
    }

    // Runs a listing on the main thread and delivers what it posted.
    void list(const QString &search = {}, const QString &filter = {})
    {
        // main() runs the whole walk on the calling thread. The batches it posts wait on the main
        // queue until drainMainQueue hands them to the delegate, so results are visible only after
        // both calls.
        operation(search, filter)->main();
        drainMainQueue();
    }

    void addRecords(int count, const QString &partition = QStringLiteral("p"))
    {
        for (int i = 0; i < count; ++i) {
            WebKitRecordBuilder record;
            record.setVersion(16).setUrl(
                QStringLiteral("https://example.org/%1/%2.js").arg(partition).arg(i));
            WebKitCacheWriter::Options options;
            options.partition = partition;
            writer_.addRecord(record, options);
        }
    }

    QTemporaryDir cache_;
    // Members are built in declaration order, so cache_ exists and has its path before this writer
    // is constructed from it; placing this member above cache_ would hand the writer an unbuilt
    // folder.
    WebKitCacheWriter writer_{cache_.path(), QStringLiteral("Version 16")};
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

std::vector<QString> allPaths(const RecordPaths &paths)
{
    // Copies through size() and at(), so the vector keeps the walk's order.
    std::vector<QString> all;
    for (size_t i = 0; i < paths.size(); ++i)
        all.push_back(paths.at(i));
    return all;
}

QStringList sorted(std::vector<QString> paths)
{
    // Sorting drops the walk's order, so a comparison checks only which paths were found.
    QStringList list(paths.begin(), paths.end());
    list.sort();
    return list;
}

// Names of the direct entries of a folder, in the order the file system lists them.
QStringList listingOrder(const QString &folder)
{
    QStringList names;
    // readdir gives entries in the file system's own order, unlike QDir, which sorts by default,
    // so the result tells which folder a walk in directory order meets first.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    // When the folder cannot be opened, dir is null, the loop ends at once and the result is
    // empty.
    while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
        // Skipping every name that starts with a dot drops "." and ".." as well as hidden entries.
        if (entry->d_name[0] != '.')
            names << QString::fromLocal8Bit(entry->d_name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}

} // namespace

TEST_F(Listing, VersionFolderAndNumber)
{
    // Each case lays out folders and an optional plain file under WebKitCache, then gives the
    // folder and number the listing should settle on. Leading digits count even with letters after
    // them ("16b" gives 16). A space after the number, two spaces before it, or no digits give 0.
    // "-3" wraps to the unsigned value of -3, and a number too large gives the largest signed
    // 64-bit value. Of "Version9", "version 8", "Versions" and "Version 11" only the last is
    // chosen. A plain file counts like a folder, and no entry falls back to "Version 14" with 0.
    const struct {
        QStringList folders;
        QString file;
        QString expectedFolder;
        quint64 expectedVersion;
    } cases[] = {
        {{"Version 16"}, {}, "Version 16", 16},
        {{"Version 16b"}, {}, "Version 16b", 16},
        {{"Version 14 beta"}, {}, "Version 14 beta", 0},
        {{"Version  14"}, {}, "Version  14", 0},
        {{"Version x"}, {}, "Version x", 0},
        {{"Version -3"}, {}, "Version -3", quint64(-3)},
        {{"Version 99999999999999999999"}, {}, "Version 99999999999999999999", 9223372036854775807ull},
        {{"Version9", "version 8", "Versions", "Version 11"}, {}, "Version 11", 11},
        {{}, "Version 7", "Version 7", 7},
        {{}, {}, "Version 14", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expectedFolder.toStdString());
        // A fresh folder for each case, so entries from an earlier case cannot change which folder
        // is chosen.
        QTemporaryDir cache;
        const QString webkitCache = cache.filePath("WebKitCache");
        for (const QString &folder : c.folders)
            ASSERT_TRUE(QDir().mkpath(webkitCache + QLatin1Char('/') + folder));
        if (!c.file.isEmpty()) {
            ASSERT_TRUE(WebKitCacheWriter::writeFile(webkitCache + QLatin1Char('/') + c.file, "notes"));
        }
        // Called after the layout is written, so the class values are worked out from it.
        useCache(cache.path());

        EXPECT_EQ(ListingOperation::basePath(), cache.path());
        EXPECT_EQ(ListingOperation::webkitcacheVersion(), c.expectedVersion);
        const QString expectedPath = webkitCache + QLatin1Char('/') + c.expectedFolder;
        EXPECT_EQ(ListingOperation::webkitcachePath(), expectedPath);
        EXPECT_EQ(ListingOperation::recordsPath(), expectedPath + QStringLiteral("/Records"));
        EXPECT_EQ(ListingOperation::blobsPath(), expectedPath + QStringLiteral("/Blobs"));
    }
}

TEST_F(Listing, ClassValuesAreWorkedOutOnceAndKeptWhenTheCacheChanges)
{
    ASSERT_TRUE(QDir().mkpath(cache_.filePath("WebKitCache/Version 12")));
    EXPECT_EQ(ListingOperation::webkitcacheVersion(), 12u);
    // After the rename "Version 12" no longer exists, yet the version and path stay as first
    // worked out; only useCache or the reset in TearDown makes them be worked out again.
    ASSERT_TRUE(QDir(cache_.filePath("WebKitCache")).rename("Version 12", "Version 13"));
    EXPECT_EQ(ListingOperation::webkitcacheVersion(), 12u);
    EXPECT_TRUE(ListingOperation::webkitcachePath().endsWith(QStringLiteral("/Version 12")));
}

TEST_F(Listing, WithoutAWebKitCacheNothingIsPostedAndOneErrorIsLogged)
{
    QTemporaryDir empty;
    useCache(empty.path());
    EXPECT_EQ(ListingOperation::webkitcacheVersion(), 0u);
    // With no WebKitCache folder the version is 0 and the paths still point at the fallback
    // "Version 14" folder.
    EXPECT_TRUE(ListingOperation::recordsPath().endsWith(QStringLiteral("/WebKitCache/Version 14/Records")));
    SystemLogCapture capture;
    list();
    EXPECT_TRUE(delegate_->batches.empty());
    // The listing logs exactly one line, an error naming the Records folder, and the delegate gets
    // no batch at all, not even an empty one.
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_TRUE(capture.lines()[0].startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(capture.lines()[0].contains(ListingOperation::recordsPath()));
}

TEST_F(Listing, WalkFindsRecordsAtAnyDepthAndSkipsHiddenAndSideFiles)
{
    const QString records = writer_.recordsPath();
    // Candidates are found wherever they lie, including names that merely contain "-blob" or end
    // in "-Body" with a capital B. Ignored are files ending in "-blob" or "-body", everything
    // inside folders named that way, and hidden files and folders.
    const QStringList candidates = {"p/Resource/AAAA",     "p/Resource/BBBB-Body", "p/Resource/CC-blob-x",
                                    "q/SubResources/DDDD", "deep/a/b/c/d/e/EEEE",  "top"};
    const QStringList ignored = {
        "p/Resource/AAAA-blob", "p/Resource/AAAA-body", "p/x-blob/FFFF", "p/y-body/GGGG", "p/.hidden",
        ".partition/HHHH",      "q/.Resource/IIII"};
    for (const QString &file : candidates + ignored)
        ASSERT_TRUE(WebKitCacheWriter::writeFile(records + QLatin1Char('/') + file, "x"));
    // The link to folder p is expected as a record path of its own and is not followed, so p's
    // records appear once, under p.
    ASSERT_EQ(::symlink("p", QFile::encodeName(records + "/link-to-folder").constData()), 0);

    QStringList expected;
    for (const QString &file : candidates + QStringList{"link-to-folder"})
        expected << records + QLatin1Char('/') + file;
    expected.sort();
    const std::vector<QString> found = allPaths(operation()->processFolderAtURL(records));
    EXPECT_EQ(sorted(found), expected);

    // Depth first: the records of one folder stand together, where the folder stands.
    const auto first =
        std::find_if(found.begin(), found.end(), [](const QString &p) { return p.contains("/p/"); });
    // p holds three candidates, so the three paths from the first one under p must all be p's. A
    // walk that visited another folder between p's entries would fail here.
    EXPECT_TRUE(std::all_of(first, first + 3, [](const QString &p) { return p.contains("/p/"); }));
}

TEST_F(Listing, AFolderThatCannotBeListedAddsNothingAndTheWalkGoesOn)
{
    // Permission bits do not stop root, so the locked folder could still be listed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not stop the super-user";
    addRecords(2, "readable");
    addRecords(2, "locked");
    const QString locked = writer_.recordsPath() + QStringLiteral("/locked/Resource");
    // Clearing every permission bit on locked/Resource makes listing it fail, while the two
    // records under readable stay reachable.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    SystemLogCapture capture;
    const RecordPaths found = operation()->processFolderAtURL(writer_.recordsPath());
    // Permissions are restored before any expectation, so QTemporaryDir can still delete the
    // folder when a check below fails.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Two records from readable and one logged error for the locked folder: the failure skips that
    // folder and the walk goes on.
    EXPECT_EQ(found.size(), 2u);
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_TRUE(capture.lines()[0].startsWith(QStringLiteral("Error: ")));
}

TEST_F(Listing, WalkEndsWithNothingAtACancellationSeenBeforeAnyEntry)
{
    addRecords(3, "a");
    addRecords(3, "b");
    const QString records = writer_.recordsPath();
    int checks = 0;
    // A check that never cancels (++checks is never negative) counts how often the walk asks. More
    // than six questions for six files shows it also asks at entries other than the record files.
    ASSERT_EQ(WebKitRecordWalker::recordPaths(records, [&] { return ++checks < 0; }).size(), 6u);
    ASSERT_GT(checks, 6);
    // Cancelling at each question in turn, the last one included, always leaves an empty result,
    // so paths already collected are dropped rather than returned in part.
    for (int cancelAt = 1; cancelAt <= checks; ++cancelAt) {
        SCOPED_TRACE(cancelAt);
        int seen = 0;
        EXPECT_TRUE(WebKitRecordWalker::recordPaths(records, [&] { return ++seen >= cancelAt; }).empty());
    }

    auto cancelled = operation();
    // Cancelled before main() starts, the walk returns nothing and main() posts no batch, not even
    // an empty one.
    cancelled->cancel();
    EXPECT_TRUE(cancelled->processFolderAtURL(records).empty());
    cancelled->main();
    drainMainQueue();
    EXPECT_TRUE(delegate_->batches.empty());
}

TEST_F(Listing, ACancellationIsSeenAtSideFileEntriesToo)
{
    // Whichever order the folder lists them in, the second entry asks the second question.
    for (const char *sideFile : {"AAAA-body", "AAAA-blob"}) {
        SCOPED_TRACE(sideFile);
        QTemporaryDir folder;
        ASSERT_TRUE(WebKitCacheWriter::writeFile(folder.filePath("AAAA"), "x"));
        ASSERT_TRUE(WebKitCacheWriter::writeFile(folder.filePath(sideFile), "x"));
        ASSERT_TRUE(WebKitCacheWriter::writeFile(folder.filePath(".hidden"), "x"));
        int asked = 0;
        // Answering yes at the second question must end the walk with no paths. The hidden file is
        // a third entry, so asked staying at 2 shows the walk stops asking once cancelled, for
        // either side-file name.
        EXPECT_TRUE(WebKitRecordWalker::recordPaths(folder.path(), [&] { return ++asked >= 2; }).empty());
        EXPECT_EQ(asked, 2);
    }
}

TEST_F(Listing, AcceptedItemsArriveInBatchesOf500WithTheSearchId)
{
    // 1,200 readable records in two partitions are written, plus a SubResources record with
    // default builder settings and a three-byte file named broken. The expected sizes 500, 500 and
    // 200 add up to 1,200, so those two extra files contribute no item.
    addRecords(700, "a");
    addRecords(500, "b");
    writer_.addRecord(WebKitRecordBuilder().setKind("SubResources"));
    ASSERT_TRUE(WebKitCacheWriter::writeFile(writer_.recordsPath() + "/broken", "abc"));

    OperationQueue queue;
    // The search id has bits set above the low 32, so it comes back whole only if carried as a
    // full 64-bit value. The operation runs on the queue's thread and posts to the main queue.
    queue.addOperation(operation({}, {}, 0xFFFFFFFF00000007ull));
    queue.waitUntilAllOperationsAreFinished();
    // Batches reach the delegate only through the main queue, so events are processed until all
    // three have arrived.
    ASSERT_TRUE(processEventsUntil([&] { return delegate_->batches.size() == 3; }));
    drainMainQueue();

    // 1,200 accepted items in full batches of 500 leave 200 for the last.
    EXPECT_EQ(delegate_->batchSizes(), (std::vector<size_t>{500, 500, 200}));
    std::vector<QString> order;
    for (const ResultBatch &batch : delegate_->batches) {
        EXPECT_EQ(batch.searchId, 0xFFFFFFFF00000007ull);
        for (const CacheItemPtr &item : batch.results)
            order.push_back(std::static_pointer_cast<WebKitCacheItem>(item)->path());
    }
    // Items must arrive in walk order. The walk's paths, with those that give no WebKitCacheItem
    // removed, must match the posted items one for one.
    std::vector<QString> walked = allPaths(operation()->processFolderAtURL(writer_.recordsPath()));
    std::erase_if(walked, [&](const QString &path) { return !WebKitCacheItem::fromPath(path); });
    EXPECT_EQ(order, walked);
}

TEST_F(Listing, NeverKeepsItsDelegateAlive)
{
    addRecords(3);
    auto delegate = std::make_shared<RecordingDelegate>();
    const std::weak_ptr<RecordingDelegate> watched = delegate;
    // The request gets its own delegate, not delegate_, and must hold it without owning it: once
    // the test drops the only shared_ptr, the weak_ptr must have expired.
    auto op = std::make_shared<ListingOperation>(SearchRequest{.searchId = 42, .target = delegate});
    delegate.reset();
    EXPECT_TRUE(watched.expired()) << "the operation keeps its controller alive";
    op->main(); // its batch reaches the main thread after the controller has gone
    // Draining must deliver the batch to a delegate that no longer exists without crashing.
    drainMainQueue();
}

TEST_F(Listing, SearchTextIsALiteralCaseSensitiveSubstringAndTheTypeFilterApplies)
{
    const struct {
        const char *url;
        std::optional<QString> type;
    } records[] = {
        {"https://example.org/a.png", QStringLiteral("image/png")},
        {"https://Example.org/b.css", QStringLiteral("text/css")},
        {"https://x.org/50%off.js", QStringLiteral("text/javascript")},
        {"https://x.org/5000.js", QStringLiteral("text/javascript")},
        {"https://x.org/a_b.gif", QStringLiteral("image/gif")},
        {"https://x.org/axb.gif", QStringLiteral("image/gif")},
        {"https://x.org/untyped", QString()},
    };
    // Each URL goes in with its own MIME type; the last record has none.
    for (const auto &record : records)
        writer_.addRecord(WebKitRecordBuilder().setUrl(record.url).setMimeType(record.type));

    // Search text is matched literally and with case. "Example" finds only the capitalised host.
    // "50%" does not treat % as a wildcard, so it misses 5000.js, and "a_b" does not treat _ as
    // any one character, so it misses axb.gif. The filter "^image/" keeps the image types and
    // drops the untyped record; given together, both must match.
    const struct {
        QString search;
        QString filter;
        QStringList expected;
    } cases[] = {
        {"",
         "",
         {"https://Example.org/b.css", "https://example.org/a.png", "https://x.org/5000.js",
          "https://x.org/50%off.js", "https://x.org/a_b.gif", "https://x.org/axb.gif",
          "https://x.org/untyped"}},
        {"Example", "", {"https://Example.org/b.css"}},
        {"50%", "", {"https://x.org/50%off.js"}},
        {"a_b", "", {"https://x.org/a_b.gif"}},
        {"", "^image/", {"https://example.org/a.png", "https://x.org/a_b.gif", "https://x.org/axb.gif"}},
        {"x.org", "^image/", {"https://x.org/a_b.gif", "https://x.org/axb.gif"}},
        {"nothing like it", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search.toStdString() + " " + c.filter.toStdString());
        // Cleared so each case checks only the URLs its own listing delivered.
        delegate_->batches.clear();
        list(c.search, c.filter);
        // Both sides are sorted because delivery order is not under test here.
        QStringList expected = c.expected;
        expected.sort();
        QStringList received = delegate_->urls();
        received.sort();
        EXPECT_EQ(received, expected);
    }
}

TEST_F(Listing, RecordsThatGiveNoItemLeaveTheResultsEmpty)
{
    // An empty file under p and a record with no MIME type and a trailer both yield no item, so
    // nothing with a URL is delivered.
    ASSERT_TRUE(WebKitCacheWriter::writeFile(writer_.recordsPath() + "/p/one", ""));
    writer_.addRecord(WebKitRecordBuilder().setMimeType(std::nullopt).setTrailer("trailer"));
    list();
    EXPECT_TRUE(delegate_->urls().isEmpty());
}

TEST_F(Listing, CancelledAfterAPostedBatchPostsNoMore)
{
    const QString records = writer_.recordsPath();
    ASSERT_TRUE(QDir().mkpath(records + "/one") && QDir().mkpath(records + "/two"));
    // The folder the walk meets first is taken from the file system's own order. Its 500 records
    // make exactly one full batch before the second folder is entered.
    const QStringList order = listingOrder(records);
    ASSERT_EQ(order.size(), 2);
    addRecords(500, order[0]);
    addRecords(300, order[1]);
    // An unreadable record in the second folder: its log line holds the listing while the test cancels.
    ASSERT_TRUE(WebKitCacheWriter::writeFile(records + QLatin1Char('/') + order[1] + "/Resource/broken", ""));

    std::promise<void> reachedSecondBatch;
    std::promise<void> cancelled;
    std::shared_future<void> cancelledFuture = cancelled.get_future().share();
    // The sink replaces the log output. At a line starting "Exception PATH", written for the
    // broken record in the second folder, it tells the test the first folder is done and blocks
    // the worker until the test has cancelled.
    const SystemLog::Sink previous = SystemLog::setSink([&](const QString &line) {
        if (line.startsWith(QStringLiteral("Exception PATH"))) {
            reachedSecondBatch.set_value();
            cancelledFuture.wait();
        }
    });
    auto op = operation();
    // op is copied into the thread, so the operation lives until main() returns.
    std::thread worker([op] { op->main(); });
    ASSERT_EQ(reachedSecondBatch.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Cancelling before releasing the worker means the cancellation is already set when it wakes,
    // so the second folder's items are not posted.
    op->cancel();
    cancelled.set_value();
    // The worker must be joined before the old sink is restored and before the promises its sink
    // refers to go out of scope.
    worker.join();
    SystemLog::setSink(previous);
    drainMainQueue();

    // Only the full batch from the first folder arrives; the second folder's 300 items never do.
    EXPECT_EQ(delegate_->batchSizes(), std::vector<size_t>{500});
}
