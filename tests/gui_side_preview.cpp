// The side preview in the real window on a screen of scale 2: which item it shows, when it asks
// again, the pane's size in device pixels, the spinner, and the picture's place in the pane.

#include "platform/widgets/IconProvider.h"
#include "support/AppTestSupport.h"
#include "support/DatabaseFixture.h"
#include "support/HelperProcesses.h"
#include "support/HostileFiles.h"
#include "support/MediaFiles.h"
#include "support/WebKitRecordBuilder.h"
#include "support/ScriptedCacheItem.h"
#include "support/TestFiles.h"

#include "cache/PreviewLock.h"
#include "operations/ListingOperation.h"
#include "platform/widgets/ImageView.h"
#include "platform/widgets/ProgressIndicator.h"
#include "ui/ResultListController.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QSplitter>

#include <atomic>
#include <thread>

using namespace tessaly;
using namespace tessaly::test;

// Tests run in declaration order against one application launched in initTestCase; init rebuilds
// the five scripted items, so each test's call and export counters start fresh.
class SidePreviewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // An empty cache: the launch's search lists nothing, and the test sets the list itself.
        const auto builder = makeApplicationCache(cache_.path() + QStringLiteral("/Safari"),
                                                  CacheDbLayout::ReceiverTableWithDataOnFS);
        QVERIFY2(builder->isValid(), qPrintable(builder->errorString()));
        ListingOperation::resetClassValuesForTesting();
        // A preview file of an earlier run, which the launch removes.
        const QString leftover = PreviewLock::previewFolder() + QStringLiteral("/left.css");
        QVERIFY(WebKitCacheWriter::writeFile(leftover, "earlier run"));
        delegate_ = launchApplication();
        // Waits for the launch to start its first search before checking that the leftover preview
        // file is gone.
        QTRY_COMPARE(delegate_->searchId(), 1);
        QVERIFY(!QFile::exists(leftover));
        QVERIFY(waitForSearch(*delegate_));
        // The scale of 2 comes from QT_SCALE_FACTOR in main, and every device-pixel size asserted
        // below depends on it.
        QCOMPARE(delegate_->imageView()->window()->windowHandle()->devicePixelRatio(), 2.0);
    }

    void init()
    {
        // Newest first, as the table arranges them: photo, banner, unwritable, blocked.
        photo_ = item(QStringLiteral("photo.png"), 4);
        photo_->decoded = [] { return solid({300, 150}, Qt::red); };
        banner_ = item(QStringLiteral("banner.png"), 3);
        banner_->exporter = [](const QString &path) {
            return WebKitCacheWriter::writeFile(path, MediaFiles::picture("PNG", {2000, 1000}, Qt::blue));
        };
        unwritable_ = item(QStringLiteral("gone.css"), 2);
        blocked_ = item(QStringLiteral("slow.png"), 1);
        // The decode spins until release_ is set, so a preview of this item stays running as long
        // as a test needs something to queue behind it.
        blocked_->decoded = [this] {
            while (!release_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return solid({10, 10}, Qt::yellow);
        };
        // Cleared before the items reach the list, so no decode of blocked_ can already see a true
        // flag left by the previous test's cleanup.
        release_ = false;
        // A page the helper would draw for minutes.
        drawing_ = item(QStringLiteral("paths.pdf"), 1);
        // March 1 minus one month is February 1, older than every other item, so the drawing sorts
        // last at index 4.
        drawing_->date_ = drawing_->date_.addMonths(-1);
        drawing_->exporter = [this](const QString &path) {
            return WebKitCacheWriter::writeFile(path, manyPaths_);
        };
        results()->setSelectionIndexes({});
        // The content is handed over out of order; the check that follows confirms the table sorts
        // newest first, so indexes 0 to 4 are photo, banner, unwritable, blocked and drawing.
        results()->setContent({blocked_, photo_, unwritable_, banner_, drawing_});
        QCOMPARE(results()->arrangedObjects().front(), CacheItemPtr(photo_));
        // 320 points at scale 2 make the 640-pixel requests the tests expect.
        setPaneWidth(320);
    }

    void cleanup()
    {
        // Releases any decode still blocked, otherwise waitForPreview would wait on it and the
        // next test would start with a busy queue.
        release_ = true;
        QVERIFY(waitForPreview());
    }

    void pixelSizeIsTruncatedTowardZero()
    {
        const struct {
            double points, scale;
            qint32 pixels;
        } cases[] = {{287.5, 2.0, 575}, {100.9, 1.0, 100}, {320, 2.0, 640}, {320, 0, 0}, {0, 2.0, 0}};
        for (const auto &c : cases)
            QCOMPARE(TessalyAppDelegate::pixelSize(c.points, c.scale), c.pixels);
    }

    void showsTheFirstSelectedItemInTableOrderSizedInDevicePixels()
    {
        // The indexes are passed out of order; the item shown is the one first in table order
        // (index 0, photo), not the first index given.
        results()->setSelectionIndexes({3, 1, 0});
        QCOMPARE(delegate_->lastSelected(), CacheItemPtr(photo_));
        QCOMPARE(delegate_->lastSize(), std::optional<qint32>(640));
        QVERIFY(delegate_->quickLookLoadingView()->isAnimating());
        QVERIFY(waitForPreview());
        QCOMPARE(pane()->image().size(), QSize(300, 150));
        QVERIFY(!delegate_->quickLookLoadingView()->isAnimating());
        // Never enlarged: 300 device pixels take 150 points of the 320-point pane, centred.
        QCOMPARE(pane()->imageRect(), QRectF(85, (pane()->height() - 75) / 2.0, 150, 75));
    }

    void aThumbnailFitsTheSquareAndIsShownSharp()
    {
        // The 2000×1000 export is fitted into the 640-pixel square as 640×320, which at scale 2
        // fills 320×160 points.
        results()->setSelectionIndexes({1});
        QVERIFY(waitForPreview());
        QCOMPARE(pane()->image().size(), QSize(640, 320));
        QCOMPARE(pane()->imageRect().size(), QSizeF(320, 160));
    }

    void theIconFillsTheSquareWhenNoPictureCanBeMade()
    {
        // The unwritable item has neither an exporter nor a decoder, so the result is an icon
        // scaled to the whole 640×640 square.
        results()->setSelectionIndexes({2});
        QVERIFY(waitForPreview());
        const QImage image = pane()->image();
        QCOMPARE(image.size(), QSize(640, 640));
        // The file-type icon of the item's extension, made on the main thread.
        QCOMPARE(unwritable_->iconExtension(), QStringLiteral("css"));
        QPixmap icon = IconProvider::iconForFileType(QStringLiteral("css")).pixmap(QSize(640, 640), 1.0);
        // A null icon here would make the pixel scan below meaningless, so it is checked first.
        QVERIFY(!icon.isNull());
        bool drawn = false;
        // Every eighth pixel is sampled; any pixel that is not fully transparent proves something
        // was drawn into the square.
        for (int y = 0; y < image.height() && !drawn; y += 8)
            for (int x = 0; x < image.width() && !drawn; x += 8)
                drawn = image.pixelColor(x, y).alpha() > 0;
        QVERIFY(drawn);
    }

    void theSameItemAtTheSameSizeIsNotAskedAgain()
    {
        results()->setSelectionIndexes({0});
        QVERIFY(waitForPreview());
        const QImage shown = pane()->image();
        // Photo is still first in table order and the width is unchanged, so nothing is queued and
        // the picture already shown stays.
        results()->setSelectionIndexes({0, 2});
        QCOMPARE(delegate_->quickLookOperations()->operationCount(), 0);
        QVERIFY(waitForPreview());
        QCOMPARE(photo_->previewCalls.load(), 1);
        QCOMPARE(pane()->image(), shown);
    }

    void aNewWidthMakesANewPictureAndAHeightAloneDoesNot()
    {
        results()->setSelectionIndexes({1});
        QVERIFY(waitForPreview());
        setPaneWidth(250);
        // 250 points × 2 = 500 pixels; the banner is exported again and fitted as 500×250.
        QCOMPARE(delegate_->lastSize(), std::optional<qint32>(500));
        QVERIFY(waitForPreview());
        QCOMPARE(banner_->exportPaths.size(), 2);
        QCOMPARE(pane()->image().size(), QSize(500, 250));

        // Only the height changes; the short wait lets the layout settle before the export count
        // is checked again.
        delegate_->window()->resize(delegate_->window()->width(), delegate_->window()->height() - 40);
        QTest::qWait(50);
        QVERIFY(waitForPreview());
        QCOMPARE(banner_->exportPaths.size(), 2);
        QCOMPARE(pane()->image().size(), QSize(500, 250));
    }

    void clearingTheSelectionEmptiesThePaneAndLetsARunningPreviewFinish()
    {
        results()->setSelectionIndexes({3});
        QTRY_VERIFY(blocked_->previewCalls.load() == 1);
        // The pane empties at once, but the running operation is not cancelled: the spinner keeps
        // going and the queue still holds one operation.
        results()->setSelectionIndexes({});
        QVERIFY(pane()->image().isNull());
        QCOMPARE(delegate_->lastSelected(), CacheItemPtr());
        QVERIFY(delegate_->quickLookLoadingView()->isAnimating());
        QCOMPARE(delegate_->quickLookOperations()->operationCount(), 1);
        release_ = true;
        QVERIFY(waitForPreview());
        // The released result is still shown, even though nothing is selected.
        QCOMPARE(pane()->image().size(), QSize(10, 10));
        QVERIFY(!delegate_->quickLookLoadingView()->isAnimating());

        // With nothing selected a second time, nothing is queued either.
        results()->setSelectionIndexes({});
        QCOMPARE(delegate_->quickLookOperations()->operationCount(), 0);
    }

    void aNewSelectionCancelsTheWaitingRequestAndShowsTheNewest()
    {
        results()->setSelectionIndexes({3});
        QTRY_VERIFY(blocked_->previewCalls.load() == 1);
        // Selecting index 2 next replaces the waiting banner request, so the banner is never
        // exported and the unwritable item's icon is shown.
        results()->setSelectionIndexes({1}); // waits behind the running one, then is cancelled
        results()->setSelectionIndexes({2});
        release_ = true;
        QVERIFY(waitForPreview());
        QCOMPARE(banner_->exportPaths.size(), 0);
        QCOMPARE(pane()->image().size(), QSize(640, 640));
    }

    void aNewSelectionStopsTheHelperAndQuitLeavesNoneRunning()
    {
        QElapsedTimer clock;
        // The first round changes the selection and the second quits; each round starts one export
        // of the drawing, which makes the two paths counted at the end.
        for (const bool quit : {false, true}) {
            results()->setSelectionIndexes({4});
            QTRY_VERIFY_WITH_TIMEOUT(!runningHelperLimits().isEmpty(), 10000);
            clock.start();
            if (quit)
                delegate_->applicationWillTerminate();
            else
                results()->setSelectionIndexes({0});
            // Only the cancelling call is timed; it must return quickly, and the helper must then
            // disappear within two seconds.
            QVERIFY(clock.elapsed() < 250);
            QTRY_VERIFY_WITH_TIMEOUT(runningHelperLimits().isEmpty(), 2000);
            if (!quit) {
                QVERIFY(waitForPreview());
                QCOMPARE(pane()->image().size(), QSize(300, 150));
            }
        }
        QCOMPARE(drawing_->exportPaths.size(), 2);
    }

    void cleanupTestCase() { delegate_.reset(); }

private:
    ResultListController *results() const { return delegate_->results(); }
    ImageView *pane() const { return delegate_->imageView(); }

    static std::shared_ptr<ScriptedItem> item(const QString &name, int day)
    {
        auto made = ScriptedItem::named(name);
        // A larger day means a newer item, and the table lists newer items first.
        made->date_ = QDateTime(QDate(2024, 3, day), QTime(12, 0));
        return made;
    }

    bool waitForPreview() const { return tessaly::test::waitForPreview(*delegate_); }

    // Gives the image view that width in points by moving the splitter.
    void setPaneWidth(int points)
    {
        auto *splitter = delegate_->window()->findChild<QSplitter *>();
        QVERIFY(splitter);
        // The gap between container and view is added to the splitter size so the view itself ends
        // up exactly points wide; with a total of 1000 and a frame of 2, 320 points gives sizes
        // {678, 322}.
        const int frame = delegate_->imageViewContainer()->width() - pane()->width();
        const QList<int> sizes = splitter->sizes();
        const int total = sizes[0] + sizes[1];
        splitter->setSizes({total - points - frame, points + frame});
        QTRY_COMPARE(pane()->width(), points);
        // A new width triggers a new request, which must settle before the caller's checks.
        QVERIFY(waitForPreview());
    }

    QTemporaryDir cache_;
    std::shared_ptr<TessalyAppDelegate> delegate_;
    // Built once per test object and reused by each init's drawing exporter.
    const QByteArray manyPaths_ = HostileFiles::pdfOfManyPaths(1000000);
    std::shared_ptr<ScriptedItem> photo_, banner_, unwritable_, blocked_, drawing_;
    // Atomic because the test thread sets it while the blocked decode, running elsewhere, polls
    // it.
    std::atomic<bool> release_ = false;
};

int main(int argc, char **argv)
{
    // A high-density screen: every point is two device pixels.
    qputenv("QT_SCALE_FACTOR", "2");
    tessaly::test::usePrivateHome();
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication app(argc, argv);
    SidePreviewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "gui_side_preview.moc"
