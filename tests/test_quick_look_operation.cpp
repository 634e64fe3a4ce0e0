// The side preview's background work: which picture an item gets, the thumbnail source file's short
// life, and what each cancellation stops.
#include "cache/BodyFiles.h"
#include "cache/Util.h"
#include "cache/WebKitCacheItem.h"
#include "operations/QuickLookOperation.h"
#include "platform/MainQueue.h"
#include "platform/TemporaryFolder.h"
#include "support/EventLoop.h"
#include "support/FakeCacheItem.h"
#include "support/HostileFiles.h"
#include "support/ItemsWithBodies.h"
#include "support/MediaFiles.h"
#include "support/ScriptedCacheItem.h"
#include "support/TestFiles.h"
#include "support/WebKitRecordBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Requested thumbnail size for most runs; a 400 by 200 body comes back as 64 by 32, so the longer
// side is fitted to this value and the aspect ratio is kept.
constexpr qint32 kSize = 64;

// Writes bytes to the export path, as an item's export of a body does.
std::function<bool(const QString &)> writes(const QByteArray &bytes)
{
    // The bytes are captured by value so the exporter stays usable after this returns, and the
    // writer's result is passed through, so a failed write reads as a failed export.
    return [bytes](const QString &path) { return WebKitCacheWriter::writeFile(path, bytes); };
}

// Stands in for the preview pane and keeps every picture the operation posts, in order, so tests
// can count and inspect them.
class RecordingTarget : public QuickLookOperationDelegate {
public:
    void setQuickLookImage(const QuickLookPicture &picture) override
    {
        // Whatever thread ran the operation, delivery to the delegate is expected on the main
        // thread.
        EXPECT_TRUE(MainQueue::isMainThread());
        pictures.push_back(picture);
    }
    std::vector<QuickLookPicture> pictures;
};

class QuickLook : public ::testing::Test {
protected:
    // Runs one operation for item and delivers what it posted.
    std::shared_ptr<QuickLookOperation> run(const CacheItemPtr &item, qint32 size = kSize)
    {
        auto operation = std::make_shared<QuickLookOperation>(QuickLookRequest{item, size, target_});
        // main() does all its work synchronously on the calling thread; pictures only appear once
        // the main queue is drained on the next line.
        operation->main();
        drainMainQueue();
        return operation;
    }

    static QString sourcePath(const QString &name)
    {
        // Source files are named after the item, so "banner.png" is written as banner.png directly
        // inside the application's temporary folder.
        return TemporaryFolder::applicationFolder() + QLatin1Char('/') + name;
    }

    // gtest builds a new fixture for each test, so every test starts with an empty list of
    // pictures.
    std::shared_ptr<RecordingTarget> target_ = std::make_shared<RecordingTarget>();
};

} // namespace

TEST_F(QuickLook, ADirectlyDecodedImageIsPostedWithoutATemporaryFile)
{
    auto item = ScriptedItem::named(QStringLiteral("photo.png"));
    // A decoded 300 by 150 image is posted at its own size, not scaled to kSize, and the exporter
    // is never consulted.
    item->decoded = [] { return solid({300, 150}, Qt::red); };
    run(item);
    ASSERT_EQ(target_->pictures.size(), 1u);
    EXPECT_FALSE(target_->pictures[0].isIcon());
    EXPECT_EQ(target_->pictures[0].image.size(), QSize(300, 150)) << "posted as decoded";
    EXPECT_TRUE(item->exportPaths.isEmpty());
}

TEST_F(QuickLook, AThumbnailOfTheBodyIsMadeFromASourceFileThatIsRemovedAgain)
{
    auto item = ScriptedItem::named(QStringLiteral("banner.png"));
    // With no decoded image, the operation exports the body to a source file and thumbnails that
    // file instead.
    item->exporter = writes(MediaFiles::picture("PNG", {400, 200}, Qt::blue));
    run(item);
    ASSERT_EQ(target_->pictures.size(), 1u);
    EXPECT_EQ(target_->pictures[0].image.size(), QSize(64, 32));
    // Exactly one export, to the item-named path, shows where the short-lived source file lives.
    EXPECT_EQ(item->exportPaths, QStringList{sourcePath(QStringLiteral("banner.png"))});
    EXPECT_FALSE(QFile::exists(sourcePath(QStringLiteral("banner.png"))));
}

TEST_F(QuickLook, TheIconIsPostedWhenTheBodyCannotBeWrittenOrRendered)
{
    // Given neither a decoder nor an exporter, this item is expected to end with the icon, just as
    // an item whose bytes cannot be drawn does.
    auto unwritable = ScriptedItem::named(QStringLiteral("gone.css"));
    auto unrenderable = ScriptedItem::named(QStringLiteral("noise.bin"));
    QByteArray noise;
    // Bytes follow i times 37 modulo 256; since 37 is odd the pattern repeats every 256 bytes, for
    // example i = 7 gives 259 - 256 = 3.
    for (int i = 0; i < 2048; ++i)
        noise.append(char(i * 37 % 256));
    unrenderable->exporter = writes(noise);
    for (const auto &item : {unwritable, unrenderable}) {
        SCOPED_TRACE(item->filename_.toStdString());
        target_->pictures.clear();
        // A size other than kSize shows that the requested size is carried into the icon picture
        // unchanged.
        run(item, 640);
        ASSERT_EQ(target_->pictures.size(), 1u);
        EXPECT_TRUE(target_->pictures[0].isIcon());
        // An icon picture carries the item and the size rather than an image, leaving the drawing
        // to the receiver.
        EXPECT_EQ(target_->pictures[0].iconItem, item);
        EXPECT_EQ(target_->pictures[0].iconSize, 640);
        EXPECT_FALSE(QFile::exists(sourcePath(item->filename_)));
    }
}

TEST_F(QuickLook, EachCancellationTestStopsWithoutPostingAndRemovesTheSourceFile)
{
    const QByteArray png = MediaFiles::picture("PNG", {40, 40}, Qt::green);
    const struct {
        const char *name;
        // Cancels the operation at one point of its work.
        bool cancelInPreview, cancelInExport, exportSucceeds, decodes;
        // Expected outcomes: whether one picture is posted, whether the decoder was called once,
        // and whether one export was attempted.
        bool posted, decodeAsked, exportAsked;
    } cases[] = {
        // Before the start: nothing runs at all.
        {"before", false, false, true, false, false, false, false},
        // While the item decodes: a decoded image still goes out, no image stops there.
        {"decoding, with an image", true, false, true, true, true, true, false},
        {"decoding, without", true, false, true, false, false, true, false},
        // While the body is written: a failed export still shows the icon, a written file is removed.
        {"exporting, failed", false, true, false, false, true, true, true},
        {"exporting, written", false, true, true, false, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        target_->pictures.clear();
        auto item = ScriptedItem::named(QStringLiteral("cancel.png"));
        auto operation = std::make_shared<QuickLookOperation>(QuickLookRequest{item, kSize, target_});
        // Both hooks capture the case and the operation by reference; they are only called from
        // main() below, while both are still alive.
        item->decoded = [&] {
            if (c.cancelInPreview)
                operation->cancel();
            // A null QImage means no decoded image, which sends the operation on to the export
            // step.
            return c.decodes ? solid({8, 8}, Qt::red) : QImage();
        };
        item->exporter = [&](const QString &path) {
            if (c.cancelInExport)
                operation->cancel();
            // A cancelled export can still fail; in that row the icon is posted, while a file that
            // was written is removed and nothing is posted.
            return c.exportSucceeds && WebKitCacheWriter::writeFile(path, png);
        };
        // Only the "before" row cancels ahead of main(), which is why neither hook is called
        // there.
        if (!c.cancelInPreview && !c.cancelInExport)
            operation->cancel();
        operation->main();
        drainMainQueue();
        EXPECT_EQ(target_->pictures.size(), c.posted ? 1u : 0u);
        // In every row, whether or not the export ran, no source file is left behind.
        EXPECT_FALSE(QFile::exists(sourcePath(QStringLiteral("cancel.png"))));
        EXPECT_EQ(item->previewCalls, c.decodeAsked ? 1 : 0);
        EXPECT_EQ(item->exportPaths.size(), c.exportAsked ? 1 : 0);
    }
}

TEST_F(QuickLook, ACancellationStopsTheHelperWhileItDraws)
{
    auto item = ScriptedItem::named(QStringLiteral("slow.pdf"));
    // A PDF with a million paths takes long enough to draw that the cancel arrives while drawing
    // is still under way.
    item->exporter = writes(HostileFiles::pdfOfManyPaths(1000000));
    auto operation = std::make_shared<QuickLookOperation>(QuickLookRequest{item, kSize, target_});
    // main() runs on its own thread so that this thread can process events, wait for the source
    // file and cancel.
    std::thread worker([operation] { operation->main(); });
    // The source file stands while the thumbnail is drawn.
    EXPECT_TRUE(
        processEventsUntil([] { return QFile::exists(sourcePath(QStringLiteral("slow.pdf"))); }, 5000));
    // The pause lets drawing begin, so the cancel stops work already in progress instead of a step
    // that has not yet started.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    operation->cancel();
    worker.join();
    // The timer starts at the cancel, so this bounds how long the drawing helper takes to stop,
    // not the whole run.
    EXPECT_LT(clock.elapsed(), 1500);
    drainMainQueue();
    EXPECT_TRUE(target_->pictures.empty());
    EXPECT_FALSE(QFile::exists(sourcePath(QStringLiteral("slow.pdf"))));
}

TEST_F(QuickLook, AVeryLongInlineBodyIsCopiedOnlyInPartForItsThumbnailAndTheCopyStopsOnCancel)
{
    QTemporaryDir cache;
    Util::setSafariCachePathForTesting(cache.path());
    WebKitCacheWriter writer(cache.path());
    // 2 << 30 is 2,147,483,648 bytes, which is 2 GiB.
    const quint64 length = quint64(2) << 30;
    WebKitRecordBuilder record;
    record.setMimeType(QStringLiteral("text/plain")).setBody("x");
    // The record claims a 2 GiB stored body even though only "x" was set, so the item reports the
    // large size.
    record.setStoredBodySize(length);
    const QString path = writer.addRecord(record).recordPath;
    // The body is the last two GiB of the record file: a line of text, then a hole.
    const QByteArray native = QFile::encodeName(path);
    const qint64 start = QFileInfo(path).size();
    // Extending with truncate leaves a hole, so the test never writes two GiB of real data.
    ASSERT_EQ(::truncate(native.constData(), start + qint64(length)), 0);
    const int fd = ::open(native.constData(), O_WRONLY);
    // The 15 bytes are "the first line" (14 characters) followed by a newline, placed at the start
    // of the body.
    ASSERT_EQ(::pwrite(fd, "the first line\n", 15, start), 15);
    ::close(fd);
    const auto item = WebKitCacheItem::fromPath(path);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->size().toULongLong(), length);

    const QString copy = sourcePath(QStringLiteral("long.txt"));
    // With no stop callback, the copy runs to completion but is cut off at kLargestPreviewBody
    // bytes.
    ASSERT_TRUE(item->writePreviewSource(copy, {}));
    EXPECT_EQ(QFileInfo(copy).size(), BodyFiles::kLargestPreviewBody);
    EXPECT_TRUE(fileContents(copy).startsWith("the first line\n"));
    QFile::remove(copy);

    int asked = 0;
    // The callback returns false on calls 1 to 3 and true on call 4, so the copy stops after three
    // pieces, reports failure and deletes the partial file.
    EXPECT_FALSE(item->writePreviewSource(copy, [&] { return ++asked > 3; }));
    EXPECT_EQ(asked, 4) << "asked before each piece";
    EXPECT_FALSE(QFile::exists(copy));

    QElapsedTimer clock;
    clock.start();
    run(item);
    // The full operation must also stay within 10 seconds, which only holds if it takes the same
    // partial copy.
    EXPECT_LT(clock.elapsed(), 10000) << "two GiB are not copied for a side preview";
    ASSERT_EQ(target_->pictures.size(), 1u);
    EXPECT_FALSE(QFile::exists(sourcePath(item->itemFilename())));
}

TEST_F(QuickLook, NothingReachesADelegateThatIsGone)
{
    auto item = ScriptedItem::named(QStringLiteral("late.png"));
    item->decoded = [] { return solid({8, 8}, Qt::red); };
    auto operation = std::make_shared<QuickLookOperation>(QuickLookRequest{item, kSize, target_});
    operation->main();
    std::weak_ptr<RecordingTarget> weak = target_;
    // The queued delivery is still pending when the test drops its own reference to the target.
    target_.reset();
    drainMainQueue();
    // Expiry after the drain shows that the pending delivery did not keep the delegate alive.
    EXPECT_TRUE(weak.expired());
}

TEST(QuickLookItems, EveryKindOfBodyGivesAPictureAndALeftoverSourceFileIsNoObstacle)
{
    QTemporaryDir cache;
    ItemsWithBodies items(cache.path());
    const QByteArray png = MediaFiles::picture("PNG", {300, 150}, Qt::red);
    for (const BodyKind kind : kBodyKinds) {
        SCOPED_TRACE(bodyKindName(kind));
        const ItemsWithBodies::Made made =
            items.make(kind, QStringLiteral("picture.png"), QStringLiteral("image/png"), png);
        ASSERT_TRUE(made.item);
        // Left by a run that ended between writing the source file and removing it.
        const QString source = TemporaryFolder::applicationFolder() + QStringLiteral("/picture.png");
        // The leftover file sits at the same path the operation will use, so the operation has to
        // overwrite or replace it.
        ASSERT_TRUE(WebKitCacheWriter::writeFile(source, "left over"));

        auto target = std::make_shared<RecordingTarget>();
        // The temporary operation runs main() to completion before it is destroyed at the end of
        // the statement.
        QuickLookOperation(QuickLookRequest{made.item, kSize, target}).main();
        drainMainQueue();
        ASSERT_EQ(target->pictures.size(), 1u);
        // A body file of its own is linked out and thumbnailed; a body in the row or record is decoded.
        EXPECT_EQ(target->pictures[0].image.size(),
                  made.cacheFile.isEmpty() ? QSize(300, 150) : QSize(64, 32));
        if (!made.cacheFile.isEmpty()) {
            EXPECT_FALSE(QFile::exists(source));
            // Removing the linked source leaves the cache's own body file, with its original
            // bytes.
            EXPECT_EQ(fileContents(made.cacheFile), png) << "the cache's file stays";
        }
        // Kinds that decode never touch the leftover file, so it is removed here before the next
        // kind runs.
        QFile::remove(source);
    }
}
