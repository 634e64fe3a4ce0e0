// The main window with the preview panel: the space bar anywhere in the main window (and only there),
// the items locked while the panel shows them, the rows the panel zooms from, and the keys it hands
// back to the table.

#include "support/AppTestSupport.h"
#include "support/DatabaseFixture.h"
#include "support/FakeCacheItem.h"
#include "support/TestFiles.h"

#include "platform/widgets/IconProvider.h"
#include "platform/widgets/PreviewPanel.h"
#include "platform/widgets/PreviewViewer.h"
#include "ui/ResultListController.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

// Enough rows that the table must scroll; each body is kept in the database, so each preview file is
// a copy of its own.
constexpr int rowCount = 60;

// Odd entries get a PNG made by pngBytes(20 + entry, 10), so entry 3 gives pngBytes(23, 10), and
// even entries get text such as "text body of entry 4"; every body differs, so a preview file
// holding another entry's body, or a stale one, fails the byte comparisons.
QByteArray bodyOf(int entry)
{
    return entry % 2 ? pngBytes(20 + entry, 10)
                     : QByteArray("text body of entry ") + QByteArray::number(entry);
}

PreviewPanel *panel()
{
    // Checks that the shared panel exists before asking for it, so cleanup and panelIsOpen give
    // nullptr or false before any test has opened the panel.
    return PreviewPanel::sharedPreviewPanelExists() ? PreviewPanel::sharedPreviewPanel() : nullptr;
}

bool panelIsOpen()
{
    return panel() && panel()->isVisible();
}

} // namespace

// One application is launched once for all tests; cleanup runs after each test and puts back the
// state every test starts from: panel closed, nothing locked, search field empty, table at the
// top, no selection.
class PreviewPanelControlTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const auto builder = makeApplicationCache(cache_.path() + QStringLiteral("/Safari"),
                                                  CacheDbLayout::ReceiverTableWithDataOnFS);
        QVERIFY2(builder->isValid(), qPrintable(builder->errorString()));
        std::vector<CacheDbEntry> entries;
        // Entry i gets a time stamp 60 * i seconds after this start, so later entries are newer;
        // entryOfRow relies on the list showing them newest first.
        const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
        for (int i = 0; i < rowCount; ++i) {
            CacheDbEntry entry;
            // Odd entries are pictures, matching bodyOf's parity, the .png key and the image/png
            // type.
            const bool picture = i % 2;
            entry.requestKey =
                QStringLiteral("https://example.com/entry-%1.%2").arg(i).arg(picture ? "png" : "txt");
            entry.timeStamp = start.addSecs(60 * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            entry.body = bodyOf(i);
            entry.headers = {{QStringLiteral("Content-Type"), picture ? "image/png" : "text/plain"},
                             {QStringLiteral("Content-Length"), QString::number(entry.body.size())}};
            entries.push_back(entry);
        }
        // Every entry must be added, or the row count checked below would not hold.
        QCOMPARE(builder->addEntries(entries).size(), entries.size());

        delegate_ = launchAndList();
        QVERIFY(delegate_);
        QCOMPARE(rows().size(), size_t(rowCount));
        // Nothing may be locked before the first panel is opened.
        QVERIFY(delegate_->panelSourceController().items().empty());
    }

    void cleanup()
    {
        // Toggles only when open, because toggling a closed panel would open it.
        if (panelIsOpen())
            delegate_->togglePreviewPanel();
        // The window may hide a little later than the toggle returns, so the check is retried.
        if (panel())
            QTRY_VERIFY(!panel()->window()->isVisible());
        // Every test must leave nothing locked once the panel is closed.
        QVERIFY(delegate_->panelSourceController().items().empty());
        delegate_->searchController().searchField()->clear();
        resultTable(*delegate_)->scrollToTop();
        select({});
    }

    void spaceInTheMainWindowTogglesThePanel_data()
    {
        QTest::addColumn<bool>("inSearchField");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("table") << false << Qt::KeyboardModifiers();
        QTest::newRow("search field") << true << Qt::KeyboardModifiers();
        QTest::newRow("search field, shift") << true << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("table, control") << false << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("search field, alt and meta")
            << true << Qt::KeyboardModifiers(Qt::AltModifier | Qt::MetaModifier);
    }

    void spaceInTheMainWindowTogglesThePanel()
    {
        QFETCH(bool, inSearchField);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        select({0});
        QLineEdit *field = delegate_->searchController().searchField();
        // The field holds text before the presses, so the checks below show that the space was not
        // typed into it.
        field->setText(QStringLiteral("entry"));
        (inSearchField ? static_cast<QWidget *>(field) : resultTable(*delegate_))->setFocus();
        // Kept to show afterwards that no search ran, since the field's text never changed.
        const qint32 searchId = delegate_->searchController().searchId();

        pressInMainWindow(Qt::Key_Space, modifiers);
        QVERIFY(panelIsOpen());
        // While the panel is open the controller holds it; once it is closed the controller gives
        // it up.
        QCOMPARE(delegate_->panelSourceController().panel(), panel());
        pressInMainWindow(Qt::Key_Space, modifiers);
        QVERIFY(!panelIsOpen());
        QVERIFY(!delegate_->panelSourceController().panel());

        QCOMPARE(field->text(), QStringLiteral("entry"));
        QCOMPARE(delegate_->searchController().searchId(), searchId); // no text change, so no search run
    }

    void spaceInAnotherWindowPasses()
    {
        // A second top-level window: a space there must reach its own field as text and leave the
        // panel shut.
        QWidget other;
        auto *field = new QLineEdit(&other);
        other.show();
        field->setFocus();
        QTest::keyClick(other.windowHandle(), Qt::Key_Space);
        QCOMPARE(field->text(), QStringLiteral(" "));
        QVERIFY(!panelIsOpen());

        // In the panel itself the space bar reaches the panel, which closes.
        select({0});
        delegate_->togglePreviewPanel();
        QTest::keyClick(panel()->window()->windowHandle(), Qt::Key_Space);
        QVERIFY(!panelIsOpen());
    }

    void otherKeysPass()
    {
        delegate_->searchController().searchField()->setFocus();
        QTest::keyClick(delegate_->window()->windowHandle(), Qt::Key_E);
        QCOMPARE(delegate_->searchController().searchField()->text(), QStringLiteral("e"));
        QVERIFY(!panelIsOpen());
        // Typing E started a search; clearing the field and refreshing brings back the full list
        // before rows are clicked.
        QVERIFY(waitForSearch(*delegate_));
        delegate_->searchController().searchField()->clear();
        delegate_->refreshResults();
        QVERIFY(waitForSearch(*delegate_));

        clickRow(4);
        pressInMainWindow(Qt::Key_Down);
        // Down with the table focused moves the selection from row 4 to 5 and does not touch the
        // panel.
        QCOMPARE(delegate_->searchController().results()->selectionIndexes(), IndexSet({5}));
        QVERIFY(!panelIsOpen());
    }

    void menuEntryTogglesThePanel()
    {
        QAction *entry = nullptr;
        // If several actions share the name, the last one found is used.
        for (QAction *action : delegate_->window()->findChildren<QAction *>())
            if (action->objectName() == QLatin1String("togglePreviewPanelAction"))
                entry = action;
        QVERIFY(entry);
        entry->trigger();
        QVERIFY(panelIsOpen());
        entry->trigger();
        QVERIFY(!panelIsOpen());
    }

    void nothingSelectedLocksNothing()
    {
        delegate_->togglePreviewPanel();
        QVERIFY(panelIsOpen());
        QCOMPARE(delegate_->numberOfPreviewItemsInPreviewPanel(panel()), 0);
        QVERIFY(!panel()->currentPreviewItem());
        QVERIFY(delegate_->panelSourceController().items().empty());
        // With no selection the panel has no item, nothing is locked and the preview folder stays
        // empty.
        QVERIFY(previewFiles().isEmpty());
    }

    void theItemShownIsTheOnlyOneLocked()
    {
        select({2, 3});
        delegate_->togglePreviewPanel();
        const CacheItemPtr first = rows()[2], second = rows()[3];
        // Two rows are selected, yet only the item on show, row 2 (entry 57, a PNG), is locked.
        QCOMPARE(delegate_->panelSourceController().items(), std::vector<CacheItemPtr>({first}));
        QCOMPARE(fileContents(first->previewItemPath()), bodyOf(entryOfRow(2)));
        QCOMPARE(panel()->window()->windowTitle(), first->itemFilename());

        // Right moves the panel to the second item; the first item's file is removed and its lock
        // count drops to zero.
        QTest::keyClick(panel()->window(), Qt::Key_Right);
        QCOMPARE(delegate_->panelSourceController().items(), std::vector<CacheItemPtr>({second}));
        QVERIFY(!QFile::exists(first->previewItemPath()));
        QCOMPARE(first->lockCount(), 0);
        QCOMPARE(fileContents(second->previewItemPath()), bodyOf(entryOfRow(3)));

        // An index outside the selection gives nothing, and what was locked is let go.
        QVERIFY(!delegate_->previewItemAtIndex(panel(), 2));
        QVERIFY(!delegate_->previewItemAtIndex(panel(), -1));
        QVERIFY(delegate_->panelSourceController().items().empty());
        QVERIFY(previewFiles().isEmpty());
    }

    void selectionChangeWhileOpenMovesTheLock()
    {
        select({0});
        delegate_->togglePreviewPanel();
        const CacheItemPtr before = rows()[0], after = rows()[1];
        QVERIFY(QFile::exists(before->previewItemPath()));

        // Changing the selection while the panel is open moves the lock from row 0 (entry 59) to
        // row 1 (entry 58); exactly one file, named after the new item, stays in the folder.
        select({1});
        QCOMPARE(delegate_->panelSourceController().items(), std::vector<CacheItemPtr>({after}));
        QVERIFY(!QFile::exists(before->previewItemPath()));
        QCOMPARE(fileContents(after->previewItemPath()), bodyOf(entryOfRow(1)));
        QCOMPARE(panel()->currentPreviewItem(), after);
        QCOMPARE(previewFiles(), QStringList({after->itemFilename()}));
    }

    void closingUnlocks()
    {
        select({5});
        delegate_->togglePreviewPanel();
        const CacheItemPtr item = rows()[5];
        // The item on show holds exactly one lock.
        QCOMPARE(item->lockCount(), 1);
        QVERIFY(QFile::exists(item->previewItemPath()));
        QTest::keyClick(panel()->window(), Qt::Key_Escape);
        QVERIFY(!panelIsOpen());
        QCOMPARE(item->lockCount(), 0);
        QVERIFY(delegate_->panelSourceController().items().empty());
        QVERIFY(previewFiles().isEmpty());
        // Control has ended; the panel keeps its data source and delegate.
        QVERIFY(!delegate_->panelSourceController().panel());
        QCOMPARE(panel()->dataSource().get(), static_cast<PreviewPanelDataSource *>(delegate_.get()));
        QCOMPARE(panel()->delegate().get(), static_cast<PreviewPanelDelegate *>(delegate_.get()));
    }

    void closingGivesTheKeysBackToTheMainWindow()
    {
        select({2});
        // The main window must be active before the space goes through the window system; after
        // Escape in the active panel, activation must come back to the main window.
        delegate_->window()->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), delegate_->window());
        pressInMainWindow(Qt::Key_Space);
        QVERIFY(panelIsOpen());
        panel()->window()->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), panel()->window());
        QTest::keyClick(panel()->window(), Qt::Key_Escape);
        QTRY_VERIFY(!panel()->window()->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), delegate_->window());
    }

    void sameItemAskedTwiceIsWrittenAnew()
    {
        select({6});
        delegate_->togglePreviewPanel();
        const CacheItemPtr item = rows()[6];
        // The locked item's file is overwritten behind the panel's back; reloadData must write the
        // real body again without taking a second lock.
        QFile stale(item->previewItemPath());
        QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stale.write("stale");
        stale.close();
        panel()->reloadData();
        QCOMPARE(fileContents(item->previewItemPath()), bodyOf(entryOfRow(6)));
        QCOMPARE(item->lockCount(), 1);
    }

    void sourceFrameIsTheRowsFirstCell()
    {
        QTableView *table = resultTable(*delegate_);
        const CacheItemPtr item = rows()[2];
        // The frame is in screen coordinates; its centre, mapped into the viewport, must hit row 2
        // in the column shown first, which logicalIndex(0) finds even if columns were moved.
        const QRect frame = delegate_->sourceFrameOnScreenForPreviewItem(nullptr, item.get());
        QVERIFY(!frame.isNull());
        const QPoint inTable = table->viewport()->mapFromGlobal(frame.center());
        QCOMPARE(table->indexAt(inTable),
                 table->model()->index(2, table->horizontalHeader()->logicalIndex(0)));
        QCOMPARE(frame.height(), table->rowHeight(2));

        // Once the row is scrolled out of view, and for an item that is no row at all: no frame.
        table->scrollToBottom();
        // Ensures the 60 rows really scrolled, so row 2 is out of view when its frame is asked
        // for.
        QVERIFY(table->verticalScrollBar()->value() > 0);
        QVERIFY(delegate_->sourceFrameOnScreenForPreviewItem(nullptr, item.get()).isNull());
        const auto stranger =
            FakeCacheItem::make("https://example.com/elsewhere", QDateTime::currentDateTime());
        // An item that is not among the rows also gets no frame.
        QVERIFY(delegate_->sourceFrameOnScreenForPreviewItem(nullptr, stranger.get()).isNull());
    }

    void upAndDownInThePanelMoveTheTablesSelection()
    {
        // A click gives the table focus and a current row, which the panel's Up and Down keys
        // move.
        clickRow(2);
        pressInMainWindow(Qt::Key_Space);
        QVERIFY(panelIsOpen());
        QTest::keyClick(panel()->window(), Qt::Key_Down);
        QCOMPARE(delegate_->searchController().results()->selectionIndexes(), IndexSet({3}));
        QCOMPARE(panel()->currentPreviewItem(), rows()[3]);
        QTest::keyClick(panel()->window(), Qt::Key_Up);
        QTest::keyClick(panel()->window(), Qt::Key_Up);
        // Down to 3 and then Up twice ends at row 1, which is locked alone.
        QCOMPARE(delegate_->searchController().results()->selectionIndexes(), IndexSet({1}));
        QCOMPARE(delegate_->panelSourceController().items(), std::vector<CacheItemPtr>({rows()[1]}));
        QCOMPARE(panel()->currentViewer()->kind(),
                 entryOfRow(1) % 2 ? PreviewKind::Picture : PreviewKind::Text);
        QVERIFY(panelIsOpen());
    }

    void transitionImageIsTheItemsIcon()
    {
        const CacheItemPtr item = rows()[1];
        QRect content(0, 0, 10, 10);
        const QIcon icon = delegate_->transitionImageForPreviewItem(nullptr, item.get(), &content);
        QCOMPARE(icon.cacheKey(), IconProvider::iconForFileType(item->iconExtension()).cacheKey());
        // The icon is the one for the item's file type, and the content rectangle passed in comes
        // back unchanged.
        QCOMPARE(content, QRect(0, 0, 10, 10));
    }

private:
    const std::vector<CacheItemPtr> &rows() const
    {
        // The items in the order the table shows them, so index n is row n.
        return delegate_->searchController().results()->arrangedObjects();
    }

    // Rows show the newest entry first.
    static int entryOfRow(int row) { return rowCount - 1 - row; }

    void select(IndexSet rows)
    {
        // Replaces the whole selection; an empty set clears it.
        delegate_->searchController().results()->setSelectionIndexes(std::move(rows));
    }

    // Selects the row as a click does, which also gives the table the focus and its current row.
    void clickRow(int row)
    {
        QTableView *table = resultTable(*delegate_);
        // Clicks the centre of the row's cell in column 0.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 0)).center());
        QCOMPARE(delegate_->searchController().results()->selectionIndexes(), IndexSet({row}));
        QCOMPARE(delegate_->window()->focusWidget(), table);
    }

    // As typed: through the window system, so that the key-down monitor sees it.
    void pressInMainWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(delegate_->window()->windowHandle(), key, modifiers);
    }

    static QStringList previewFiles()
    {
        // Hidden and system files are counted too, so that no leftover file slips past the
        // emptiness checks.
        return QDir(PreviewLock::previewFolder()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    // Holds the cache built in initTestCase; the temporary folder is deleted along with the test
    // object.
    QTemporaryDir cache_;
    std::shared_ptr<TessalyAppDelegate> delegate_;
};

TESSALY_GUI_TEST_MAIN(PreviewPanelControlTest)
#include "gui_preview_panel_control.moc"
