// The export command of the main window: files in the Downloads folder of a private home, byte for
// byte, their names and folders, the download notices, and the progress sheet with its cancel.

#include "support/AppTestSupport.h"
#include "support/BodyItem.h"
#include "support/DownloadNotices.h"
#include "support/MixedCache.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QStandardPaths>

using namespace tessaly;
using namespace tessaly::test;

namespace {

const QString inlineEntry = QStringLiteral("https://example.com/inline.css");
const QString fileEntry = QStringLiteral("https://example.com/file.js");
const QString inlineRecord = QStringLiteral("https://webkit.example/inline.html");
const QString sideRecord = QStringLiteral("https://webkit.example/side.mp4");
// Last path components that QDir takes for resource paths.
const QString colonEntry = QStringLiteral("https://example.com/:evil.css");
const QString colonRecord = QStringLiteral("https://webkit.example/:evil.html");
const QString colonSideRecord = QStringLiteral("https://webkit.example/:side.mp4");

using Items = std::vector<std::shared_ptr<BodyItem>>;

} // namespace

// Runs against one launched application for the whole class: initTestCase builds the cache and the
// delegate once, init empties Downloads before each test, and cleanup opens any held gates and
// waits for exports, so no export carries over into the next test.
class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The private home is set up first, so the Downloads location read on the next line, and
        // the application launched below, resolve inside it.
        home_ = usePrivateHome();
        downloads_ = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // Nothing may land outside the private home.
        QCOMPARE(downloads_, home_ + QStringLiteral("/Downloads"));
        // The cache sits in folder_, a QTemporaryDir owned by the test object. Its seven entries
        // are the seven results that the first search must show below.
        cache_ = std::make_unique<MixedCache>(folder_.filePath(QStringLiteral("Safari")),
                                              std::vector<std::pair<QString, QString>>{
                                                  {inlineEntry, "db"},
                                                  {fileEntry, "db-file"},
                                                  {inlineRecord, "webkit"},
                                                  {sideRecord, "webkit-side"},
                                                  {colonEntry, "db"},
                                                  {colonRecord, "webkit"},
                                                  {colonSideRecord, "webkit-side"},
                                              });
        QVERIFY(cache_->isValid());
        delegate_ = launchApplication();
        // A search id of 1 means the first search has begun; waitForSearch then waits for it to
        // finish before its results are counted.
        QTRY_COMPARE(delegate_->searchController().searchId(), 1);
        QVERIFY(waitForSearch(*delegate_));
        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(7));
    }
    void init()
    {
        // The whole Downloads folder goes, not just its contents, so a test can check that an
        // export never made the folder at all.
        QDir(downloads_).removeRecursively();
        // A fresh recorder per test, so paths() holds only the notices of this test's exports, in
        // the order they came.
        notices_ = std::make_unique<DownloadNotices>();
    }
    void cleanup()
    {
        // A test that failed half-way lets its held exports go too.
        for (const auto &gate : gates_)
            gate->open();
        // Cleared so that the next test's gates are the only ones cleanup opens.
        gates_.clear();
        // Every export of a test has ended before the next one starts.
        QVERIFY(waitForExports());
        // Reset only after the wait, so notices from this test's last exports land here and not in
        // the next test's recorder.
        notices_.reset();
    }

    void nothingSelectedExportsNothing()
    {
        // With an empty selection, retrieveResources must neither show the sheet nor create
        // Downloads nor announce anything.
        delegate_->searchController().results()->setSelectionIndexes({});
        delegate_->retrieveResources();
        QVERIFY(!delegate_->exportController().sheet() ||
                !delegate_->exportController().sheet()->isVisible());
        QVERIFY(!QFileInfo::exists(downloads_));
        QVERIFY(notices_->paths().isEmpty());
    }

    // name is the last path component of the URL; numbered is what a second export of the same
    // item gets, "-1" before the extension, e.g. "inline.css" then "inline-1.css".
    void oneItemGoesStraightIntoDownloadsByteForByte_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("numbered");
        QTest::newRow("database body") << inlineEntry << "inline.css"
                                       << "inline-1.css";
        QTest::newRow("database body file") << fileEntry << "file.js"
                                            << "file-1.js";
        QTest::newRow("record body") << inlineRecord << "inline.html"
                                     << "inline-1.html";
        QTest::newRow("record side body") << sideRecord << "side.mp4"
                                          << "side-1.mp4";
        QTest::newRow("database body named :") << colonEntry << ":evil.css"
                                               << ":evil-1.css";
        QTest::newRow("record body named :") << colonRecord << ":evil.html"
                                             << ":evil-1.html";
        QTest::newRow("record side body named :") << colonSideRecord << ":side.mp4"
                                                  << ":side-1.mp4";
    }
    void oneItemGoesStraightIntoDownloadsByteForByte()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, numbered);
        const MixedResource &resource = (*cache_)[url];
        selectUrls(*delegate_, {url});
        // Two passes over the same selection: init has emptied Downloads, so the first export
        // takes the plain name and the second finds it taken and gets the numbered one.
        for (const QString &expected : {name, numbered}) {
            // Through the menu command, as the user exports.
            action("exportAction")->trigger();
            QVERIFY(waitForExports());
            // A single item lands directly in Downloads, with no Tessaly folder, unlike the tests
            // with several items.
            const QString path = downloads_ + QLatin1Char('/') + expected;
            QCOMPARE(fileContents(path), resource.body);
            // A body file of its own is handed out as a link to the same file.
            if (!resource.bodyFile.isEmpty())
                QCOMPARE(statOf(path).st_ino, statOf(resource.bodyFile).st_ino);
        }
        // Sorted to match entryList's QDir::Name order; QDir::Hidden counts entries the default
        // filter would skip, so the comparison proves these two are the only entries.
        QStringList expectedEntries{name, numbered};
        expectedEntries.sort();
        QCOMPARE(
            QDir(downloads_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
            expectedEntries);
        // One notice per exported file, the plain name before the numbered one, matching the order
        // of the two passes.
        QCOMPARE(notices_->paths(), QStringList({downloads_ + QLatin1Char('/') + name,
                                                 downloads_ + QLatin1Char('/') + numbered}));
        // Nothing went into the working folder instead.
        QVERIFY(!QFileInfo::exists(QDir::current().absolutePath() + QLatin1Char('/') + name));
    }

    void severalItemsGoIntoANewFolderAnnouncedFirst()
    {
        selectUrls(*delegate_, {inlineEntry, fileEntry, inlineRecord, sideRecord});
        // Read back from the selection because the table's order can differ from the order passed
        // to selectUrls, and the files must follow the table.
        const QStringList tableOrder = urlsOf(delegate_->searchController().results()->selectedObjects());
        delegate_->retrieveResources();
        QVERIFY(waitForExports());

        // Several items go into a new Tessaly folder inside Downloads.
        const QString folder = QDir(downloads_).filePath(QStringLiteral("Tessaly"));
        const QStringList notices = notices_->paths();
        // Five notices: the folder first, then one for each of the four items.
        QCOMPARE(notices.size(), 5);
        QCOMPARE(notices.first(), folder);
        // One file per item, in table order, each the item's body.
        for (int i = 0; i < tableOrder.size(); ++i) {
            // Offset by one because notice 0 is the folder itself.
            QCOMPARE(QFileInfo(notices[i + 1]).path(), folder);
            QCOMPARE(fileContents(notices[i + 1]), (*cache_)[tableOrder[i]].body);
        }
        // QDir::count includes "." and ".." by default, hence 2 plus the four files.
        QCOMPARE(QDir(folder).count(), 2u + 4u);
    }

    void folderNumbersFillTheFirstGap()
    {
        QDir downloads(downloads_);
        // With Tessaly and Tessaly-2 already there, the first export must take the first gap,
        // Tessaly-1, and the second must skip Tessaly-2 and take Tessaly-3.
        QVERIFY(downloads.mkpath(QStringLiteral("Tessaly")));
        QVERIFY(downloads.mkpath(QStringLiteral("Tessaly-2")));
        selectUrls(*delegate_, {inlineEntry, inlineRecord});
        delegate_->retrieveResources();
        QVERIFY(waitForExports());
        delegate_->retrieveResources();
        QVERIFY(waitForExports());
        const QStringList notices = notices_->paths();
        // Two exports, each announcing its folder and then its two files, give six notices; notice
        // 3 is the second export's folder.
        QCOMPARE(notices.size(), 6);
        QCOMPARE(notices[0], downloads.filePath(QStringLiteral("Tessaly-1")));
        QCOMPARE(notices[3], downloads.filePath(QStringLiteral("Tessaly-3")));
        QCOMPARE(QDir(notices[0]).count(), 2u + 2u);
        // The pre-made Tessaly-2 holds only its dot entries: no export wrote into it.
        QCOMPARE(QDir(downloads.filePath(QStringLiteral("Tessaly-2"))).count(), 2u);
    }

    void equalNamesAndNamesWithoutExtensionAreNumbered()
    {
        // Equal names are numbered in table order, "same.txt" then "same-1.txt"; an empty name
        // becomes "Untitled" with no extension, then "Untitled-1".
        const Items items{BodyItem::make(QStringLiteral("same.txt"), "one"),
                          BodyItem::make(QStringLiteral("same.txt"), "two"),
                          BodyItem::make(QString(), "three"), BodyItem::make(QString(), "four"),
                          // A failed export leaves the plain name free for the next item.
                          BodyItem::make(QStringLiteral("free.txt"), QByteArray()),
                          BodyItem::make(QStringLiteral("free.txt"), "five")};
        exportItems(items);
        QVERIFY(waitForExports());
        const QDir folder(QDir(downloads_).filePath(QStringLiteral("Tessaly")));
        const std::pair<const char *, QByteArray> expected[] = {{"same.txt", "one"},
                                                                {"same-1.txt", "two"},
                                                                {"Untitled", "three"},
                                                                {"Untitled-1", "four"},
                                                                {"free.txt", "five"}};
        for (const auto &[name, body] : expected)
            QCOMPARE(fileContents(folder.filePath(QString::fromLatin1(name))), body);
        // Five files from six items: the item with an empty body writes nothing.
        QCOMPARE(folder.count(), 2u + 5u);
        // The folder plus the five files that were written; the failed item is not announced.
        QCOMPARE(notices_->paths().size(), 1 + 5);
    }

    void theSheetCountsDownAndClosesAtTheEnd()
    {
        // Each item waits at its gate until opened, so the sheet can be read before any item has
        // ended.
        const auto gates = makeGates(3);
        exportItems({BodyItem::make(QStringLiteral("a.txt"), "a", gates[0]),
                     BodyItem::make(QStringLiteral("b.txt"), "b", gates[1]),
                     BodyItem::make(QStringLiteral("c.txt"), "c", gates[2])});
        QDialog *sheet = delegate_->exportController().sheet();
        QVERIFY(sheet && sheet->isVisible());
        // The sheet is window-modal and parented to the main window.
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->parentWidget(), delegate_->window());
        // The text counts items still to go and the bar counts items done: after the second gate
        // opens the bar reads 2 and the text "Items to export: 1".
        QCOMPARE(delegate_->exportController().progressText()->text(), QStringLiteral("Items to export: 3"));
        QCOMPARE(delegate_->exportController().progressBar()->maximum(), 3);
        QCOMPARE(delegate_->exportController().progressBar()->value(), 0);
        for (int done = 1; done <= 3; ++done) {
            gates[size_t(done - 1)]->open();
            QTRY_COMPARE(delegate_->exportController().progressBar()->value(), done);
            QCOMPARE(delegate_->exportController().progressText()->text(),
                     QStringLiteral("Items to export: %1").arg(3 - done));
        }
        // QTRY because the sheet closes only once the last item's completion has reached the main
        // loop.
        QTRY_VERIFY(!sheet->isVisible());
    }

    // More items than are queued in one turn of the main loop: all of them in table order, numbered
    // as one name, the sheet open until the last; a cancel in the first turn queues no more.
    void manyItemsAreQueuedTurnByTurn()
    {
        constexpr int count = 700;
        Items items;
        for (int i = 0; i < count; ++i)
            items.push_back(BodyItem::make(QStringLiteral("same.txt"), QByteArray::number(i)));
        exportItems(items);
        QVERIFY(waitForExports());
        const QDir folder(QDir(downloads_).filePath(QStringLiteral("Tessaly")));
        // Two dot entries plus one file per item.
        QCOMPARE(folder.count(), 2u + uint(count));
        QCOMPARE(fileContents(folder.filePath(QStringLiteral("same.txt"))), QByteArray("0"));
        for (int i = 1; i < count; ++i)
            QCOMPARE(fileContents(folder.filePath(QStringLiteral("same-%1.txt").arg(i))),
                     QByteArray::number(i));
        QCOMPARE(notices_->paths().size(), 1 + count);
        QCOMPARE(delegate_->exportController().progressText()->text(), QStringLiteral("Items to export: 0"));
        QCOMPARE(delegate_->exportController().progressBar()->value(), count);

        // Emptied so that the second run takes the plain Tessaly folder again and its count starts
        // from nothing.
        QDir(downloads_).removeRecursively();
        // Every item held, so that the first one stops the export wherever the table puts it; the
        // cancel comes before the main loop turns, with only the first items queued.
        const auto gates = makeGates(count);
        Items held;
        for (int i = 0; i < count; ++i)
            held.push_back(
                BodyItem::make(QStringLiteral("same.txt"), QByteArray::number(i), gates[size_t(i)]));
        exportItems(held);
        // Checked before the main loop turns: fewer than all items are queued yet, which is what
        // the cancel below relies on.
        QVERIFY(delegate_->exportController().queue()->operationCount() < count);
        // reject is what the sheet's Cancel button and the Escape key end in on a QDialog.
        delegate_->exportController().sheet()->reject();
        for (const auto &gate : gates)
            gate->open();
        QVERIFY(waitForExports());
        // Drained so any queuing step already posted to the main thread runs before the queue
        // count is checked.
        drainMainQueue();
        // At most the item already running ends; of the rest, none was queued after the cancel.
        const uint left = QDir(folder.path()).count() - 2;
        QVERIFY2(left <= 1u, qPrintable(QString::number(left)));
        QCOMPARE(delegate_->exportController().queue()->operationCount(), 0);
    }

    void cancelWhileTheFirstOfFiveRuns_data()
    {
        // The two ways a user can cancel the sheet.
        QTest::addColumn<bool>("escapeKey");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape key") << true;
    }
    void cancelWhileTheFirstOfFiveRuns()
    {
        QFETCH(bool, escapeKey);
        const auto gates = makeGates(5);
        Items items;
        for (int i = 0; i < 5; ++i)
            items.push_back(
                BodyItem::make(QStringLiteral("%1.txt").arg(i), QByteArray::number(i), gates[size_t(i)]));
        exportItems(items);
        // The cancel must come while the first item is running, not before it starts.
        QTRY_VERIFY(gates[0]->hasBeenReached());
        QDialog *sheet = delegate_->exportController().sheet();
        if (escapeKey)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            sheet->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        // Checked without waiting: the sheet closes at the cancel itself.
        QVERIFY(!sheet->isVisible());
        // Text and bar are taken at the cancel and compared later, showing that the item still
        // finishing moves nothing on the closed sheet.
        const QString text = delegate_->exportController().progressText()->text();
        const int value = delegate_->exportController().progressBar()->value();

        for (const auto &gate : gates)
            gate->open();
        QVERIFY(waitForExports());
        // The running export completes and is announced; no other starts; the closed sheet stays still.
        const QString folder = QDir(downloads_).filePath(QStringLiteral("Tessaly"));
        // Only the folder and the first item's file: the four items still waiting were never
        // written.
        QCOMPARE(notices_->paths(), QStringList({folder, QDir(folder).filePath(QStringLiteral("0.txt"))}));
        QCOMPARE(QDir(folder).count(), 2u + 1u);
        QCOMPARE(delegate_->exportController().progressText()->text(), text);
        QCOMPARE(delegate_->exportController().progressBar()->value(), value);
        QVERIFY(!sheet->isVisible());
        for (const auto &gate : gates)
            QCOMPARE(gate->hasBeenReached(), gate == gates[0]);
    }

    void aNewExportLeavesTheRunningOneUnobservedAndUncancelled()
    {
        const auto gates = makeGates(2);
        exportItems({BodyItem::make(QStringLiteral("first.txt"), "first", gates[0]),
                     BodyItem::make(QStringLiteral("second.txt"), "second", gates[1])});
        QTRY_VERIFY(gates[0]->hasBeenReached());
        // Kept so the earlier queue can still be watched after the controller moves on to a new
        // one.
        const std::shared_ptr<OperationQueue> earlier = delegate_->exportController().queue();

        // Started while the earlier export is held at its gate: the main thread must not wait for it.
        const auto quick = BodyItem::make(QStringLiteral("quick.txt"), "quick");
        exportItems({quick});
        // The new export neither dropped the earlier queue's two items nor waited for them.
        QVERIFY(!gates[0]->hasBeenReached() || earlier->operationCount() == 2);
        // Each export gets its own queue.
        QVERIFY(delegate_->exportController().queue() != earlier);
        QDialog *sheet = delegate_->exportController().sheet();
        // The sheet now tracks only the new single-item export.
        QCOMPARE(delegate_->exportController().progressBar()->maximum(), 1);
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(delegate_->exportController().progressText()->text(), QStringLiteral("Items to export: 0"));
        // A single item goes straight into Downloads, while the earlier two-item export uses the
        // Tessaly folder.
        QCOMPARE(fileContents(QDir(downloads_).filePath(QStringLiteral("quick.txt"))), QByteArray("quick"));

        // The earlier export runs on to its end, moving nothing on the sheet.
        for (const auto &gate : gates)
            gate->open();
        // Waited on directly, because waitForExports watches only the current queue, which is the
        // quick export's.
        QVERIFY(processEventsUntil([&] { return earlier->operationCount() == 0; }));
        drainMainQueue();
        const QDir folder(QDir(downloads_).filePath(QStringLiteral("Tessaly")));
        QCOMPARE(fileContents(folder.filePath(QStringLiteral("first.txt"))), QByteArray("first"));
        QCOMPARE(fileContents(folder.filePath(QStringLiteral("second.txt"))), QByteArray("second"));
        QVERIFY(!sheet->isVisible());
        QCOMPARE(delegate_->exportController().progressText()->text(), QStringLiteral("Items to export: 0"));
        // Still 1 from the quick export: the earlier export's two completions left the bar alone.
        QCOMPARE(delegate_->exportController().progressBar()->value(), 1);
    }

    void everyExportFailingAnnouncesOnlyTheFolder()
    {
        // Empty bodies fail, so only the folder is announced, yet the bar still counts both items
        // as done.
        exportItems({BodyItem::make(QStringLiteral("a.txt"), QByteArray()),
                     BodyItem::make(QStringLiteral("b.txt"), QByteArray())});
        QVERIFY(waitForExports());
        const QString folder = QDir(downloads_).filePath(QStringLiteral("Tessaly"));
        QCOMPARE(notices_->paths(), QStringList{folder});
        QCOMPARE(QDir(folder).count(), 2u);
        QCOMPARE(delegate_->exportController().progressBar()->value(), 2);
    }

    void aFolderThatCannotBeMadeIsNotAnnounced()
    {
        // A file where the Downloads folder should be: nothing can be made in it.
        QVERIFY(QDir(home_).mkpath(QStringLiteral(".")));
        QFile blocker(downloads_);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        exportItems(
            {BodyItem::make(QStringLiteral("a.txt"), "a"), BodyItem::make(QStringLiteral("b.txt"), "b")});
        QVERIFY(waitForExports());
        QVERIFY(notices_->paths().isEmpty());
        QCOMPARE(delegate_->exportController().progressBar()->value(), 2);
        // Removed so later tests do not find a file where Downloads should be.
        QVERIFY(QFile::remove(downloads_));
    }

    void aRemovedDestinationIsMadeAgain()
    {
        // The first item is held while its folder is deleted, so the second item must make the
        // folder again.
        const auto gates = makeGates(1);
        exportItems({BodyItem::make(QStringLiteral("a.txt"), "a", gates[0]),
                     BodyItem::make(QStringLiteral("b.txt"), "b")});
        QTRY_VERIFY(gates[0]->hasBeenReached());
        const QString folder = QDir(downloads_).filePath(QStringLiteral("Tessaly"));
        QVERIFY(QDir(folder).removeRecursively());
        gates[0]->open();
        QVERIFY(waitForExports());
        QCOMPARE(fileContents(QDir(folder).filePath(QStringLiteral("b.txt"))), QByteArray("b"));
        // The folder is announced once and b.txt after it; a.txt, whose folder went away while it
        // ran, does not appear among the notices.
        QCOMPARE(notices_->paths(), QStringList({folder, QDir(folder).filePath(QStringLiteral("b.txt"))}));
    }

private:
    QAction *action(const char *name) const
    {
        // Looked up by object name among the main window's children.
        return delegate_->window()->findChild<QAction *>(QString::fromLatin1(name));
    }

    // Shows the items in the list, selects them all and exports them.
    void exportItems(const Items &items)
    {
        std::vector<CacheItemPtr> added(items.begin(), items.end());
        delegate_->addResults({added, std::uint64_t(delegate_->searchController().searchId())});
        QVERIFY(waitForResults(*delegate_));
        selectUrls(*delegate_, urlsOf(added));
        // All items must be selected before exporting, since callers count files, notices and
        // progress per item.
        QCOMPARE(delegate_->searchController().results()->selectedObjects().size(), items.size());
        delegate_->retrieveResources();
    }

    std::vector<std::shared_ptr<Gate>> makeGates(int count)
    {
        std::vector<std::shared_ptr<Gate>> gates;
        for (int i = 0; i < count; ++i)
            gates.push_back(std::make_shared<Gate>());
        // Also kept in gates_, so cleanup can open any gate a failed test left shut.
        gates_.insert(gates_.end(), gates.begin(), gates.end());
        return gates;
    }

    // Until the current export queue is empty and its sheet has closed.
    bool waitForExports()
    {
        // Holds once no queue was ever made or the current one is empty, and the sheet was never
        // made or is hidden.
        const bool ended = processEventsUntil([&] {
            const auto queue = delegate_->exportController().queue();
            return (!queue || queue->operationCount() == 0) &&
                   (!delegate_->exportController().sheet() ||
                    !delegate_->exportController().sheet()->isVisible());
        });
        // Drained after the condition holds, so callers read files, notices and the sheet only
        // after main-thread work already queued has run.
        drainMainQueue();
        // Reports whether the condition was met; the drain does not change it.
        return ended;
    }

    // Holds the cache fixture for the whole class.
    QTemporaryDir folder_;
    QString home_;
    QString downloads_;
    std::unique_ptr<MixedCache> cache_;
    std::shared_ptr<TessalyAppDelegate> delegate_;
    std::unique_ptr<DownloadNotices> notices_;
    std::vector<std::shared_ptr<Gate>> gates_;
};

TESSALY_GUI_TEST_MAIN(ExportTest)
#include "gui_export.moc"
