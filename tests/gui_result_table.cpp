// The result table over a growing, re-sorted list: the current row, the selection and the scroll
// position stay with their items, and long texts are shown cut.

#include "support/AppTestSupport.h"
#include "support/FakeCacheItem.h"

#include "ui/ResultListController.h"
#include "ui/ResultSelectionBinding.h"
#include "ui/ResultTableModel.h"
#include "ui/TableRefreshLimiter.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <functional>

using namespace tessaly;
using namespace tessaly::test;

namespace {

QDateTime minute(int n)
{
    // Fixed start plus n minutes; minute(0) is 2024-05-01 00:00.
    return QDateTime(QDate(2024, 5, 1), QTime(0, 0)).addSecs(60 * n);
}

// Items whose dates interleave with those already listed, so that each batch lands above, between
// and below the rows on screen.
std::vector<CacheItemPtr> batch(int first, int count, int step)
{
    // Item i gets minute (first + i*step) % 997. For example, batch(1000, 300, 13) starts at
    // minute 3 (1000 % 997) and rises by 13, wrapping after 996, so dates repeat and mix with
    // earlier batches. URLs hold first and i, so they stay distinct.
    std::vector<CacheItemPtr> items;
    for (int i = 0; i < count; ++i)
        items.push_back(FakeCacheItem::make(QStringLiteral("https://h/item%1-%2").arg(first).arg(i),
                                            minute((first + i * step) % 997)));
    return items;
}

// Calls onPaint as each paint of the widget begins.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget *widget, std::function<void()> onPaint) : onPaint_(std::move(onPaint))
    {
        // Filters events on the widget itself, for as long as this object lives.
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            onPaint_();
        // Returning false lets every paint go ahead; the watch only observes.
        return false;
    }

private:
    std::function<void()> onPaint_;
};

} // namespace

// Each case gets a fresh list, model, table and binding from init, and they are destroyed again in
// cleanup.
class ResultTableTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The list is sorted by date, newest first, the same order the header shows after
        // sortByColumn below.
        list_ = std::make_unique<ResultListController>();
        list_->setSortDescriptors({{SortKey::Date, false}});
        table_ = std::make_unique<QTableView>();
        model_ = std::make_unique<ResultTableModel>(list_.get());
        table_->setModel(model_.get());
        table_->setSelectionBehavior(QAbstractItemView::SelectRows);
        table_->setSortingEnabled(true);
        table_->sortByColumn(ResultTableModel::DateColumn, Qt::DescendingOrder);
        // Created after setModel, because setModel gives the view a new selection model and the
        // binding must join the list to that one.
        binding_ = std::make_unique<ResultSelectionBinding>(list_.get(), table_->selectionModel());
        table_->resize(600, 300);
        table_->show();
        // Waiting for the window to be exposed makes row geometry and scroll ranges real before
        // any click or scroll.
        QVERIFY(QTest::qWaitForWindowExposed(table_.get()));
    }

    void cleanup()
    {
        // The binding goes first, since it refers to both the list and the table's selection
        // model. The view is destroyed before its model.
        binding_.reset();
        table_.reset();
        model_.reset();
        list_.reset();
    }

    void currentRowSelectionAndScrollStayWithTheirItemsAcrossBatchesAndSorts()
    {
        // 400 items at minutes 0, 7, 14, and so on, modulo 997.
        list_->addObjects(batch(0, 400, 7));
        QScrollBar *scroll = table_->verticalScrollBar();
        // Scrolling to the middle leaves rows both above and below the screen, so later batches
        // land on both sides of what is shown.
        scroll->setValue(scroll->maximum() / 2);
        // Picks the row at the viewport's vertical centre, which is surely on screen.
        const int shownRow = table_->rowAt(table_->viewport()->height() / 2);
        const QModelIndex clicked = model_->index(shownRow, ResultTableModel::UrlColumn);
        QTest::mouseClick(table_->viewport(), Qt::LeftButton, {}, table_->visualRect(clicked).center());
        // A table row equals an index in arrangedObjects, because the model follows the list's
        // order.
        const CacheItemPtr current = list_->arrangedObjects()[size_t(shownRow)];
        QCOMPARE(list_->selectedObjects(), std::vector<CacheItemPtr>{current});

        const auto expectKept = [&](const char *when) {
            const QModelIndex index = table_->currentIndex();
            QVERIFY2(index.isValid(), when);
            QVERIFY2(list_->arrangedObjects()[size_t(index.row())] == current, when);
            QVERIFY2(list_->selectedObjects() == std::vector<CacheItemPtr>{current}, when);
            QVERIFY2(table_->selectionModel()->isRowSelected(index.row(), {}), when);
        };

        // After each batch and each sort, the scroll bar must keep this exact value.
        const int scrolledTo = scroll->value();
        for (int round = 1; round <= 5; ++round) {
            // Round r adds 300 items starting at minute (r*1000) % 997 in steps of 13; round 1,
            // for example, starts at minute 3.
            list_->addObjects(batch(round * 1000, 300, 13));
            // Handles the posted updates so the view has applied the batch before the checks.
            QCoreApplication::processEvents();
            expectKept("after a batch");
            QCOMPARE(scroll->value(), scrolledTo);
            // The view lays the new rows out as well: the last one can be scrolled to.
            QTRY_COMPARE(table_->verticalHeader()->count(), model_->rowCount());
        }

        for (int column : {int(ResultTableModel::UrlColumn), int(ResultTableModel::SizeColumn),
                           int(ResultTableModel::DateColumn)}) {
            // Each sort, ascending by URL, size and then date, reorders every row, and the current
            // item must follow.
            table_->sortByColumn(column, Qt::AscendingOrder);
            QCoreApplication::processEvents();
            expectKept("after a sort");
            QCOMPARE(scroll->value(), scrolledTo);
        }

        // Down moves on from the current item, not from the top.
        const int currentRow = table_->currentIndex().row();
        QTest::keyClick(table_->viewport(), Qt::Key_Down);
        QCOMPARE(table_->currentIndex().row(), currentRow + 1);
        // The list's selection follows the keyboard move to the single next row.
        QCOMPARE(list_->selectionIndexes(), IndexSet({currentRow + 1}));
    }

    void newContentStartsAnEmptyTable()
    {
        list_->addObjects(batch(0, 50, 3));
        table_->selectRow(10);
        // Empty content must also clear the current index and the selection made on row 10.
        list_->setContent({});
        QCOMPARE(model_->rowCount(), 0);
        QVERIFY(!table_->currentIndex().isValid());
        QVERIFY(list_->selectionIndexes().empty());
    }

    void theTableRepaintsAtMostOncePerIntervalWhileRowsKeepComing()
    {
        // The limiter is parented to the table and deleted with it.
        new TableRefreshLimiter(table_.get());
        list_->addObjects(batch(0, 50, 3));
        // repaint() paints at once, so the limiter has just seen a paint when the next batch
        // arrives.
        table_->viewport()->repaint();
        list_->addObjects(batch(100, 50, 7));
        // Right after a paint the change waits for the interval instead of repainting at once.
        QVERIFY(!table_->viewport()->updatesEnabled());
        int paints = 0;
        // The watch is installed after the change, so it counts only the paints the limiter lets
        // through later.
        PaintWatch watch(table_->viewport(), [&] { ++paints; });
        QTRY_VERIFY(table_->viewport()->updatesEnabled());
        QTRY_VERIFY(paints > 0);
    }

    void aRepaintIsDueAroundTheRepaintAndNotBetween()
    {
        auto *limiter = new TableRefreshLimiter(table_.get());
        list_->addObjects(batch(0, 50, 3));
        // Waiting two intervals lets any earlier delayed repaint finish first.
        QTest::qWait(2 * TableRefreshLimiter::kIntervalMs);
        table_->viewport()->repaint();
        QElapsedTimer sinceRepaint;
        sinceRepaint.start();
        // A change now would fall into the turn of the repaint, and so would one in the next turn
        // of the loop, which may well come before the loop waits for anything.
        QVERIFY(limiter->isRepaintDue());
        // Three loop turns right after the repaint.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        const bool dueAfterTurn = limiter->isRepaintDue();
        // Those turns count as part of the repaint only if they ended within kLeastWaitMs of it;
        // on a slower run the check is skipped.
        if (sinceRepaint.nsecsElapsed() < TableRefreshLimiter::kLeastWaitMs * 1'000'000)
            QVERIFY(dueAfterTurn);
        // Five milliseconds later the repaint's turn is over.
        QTest::qWait(5);
        QVERIFY(!limiter->isRepaintDue());

        // The next repaint is most of an interval away: not due yet, and due once it begins.
        list_->addObjects(batch(100, 50, 7));
        QVERIFY(!table_->viewport()->updatesEnabled());
        QVERIFY(!limiter->isRepaintDue());
        std::vector<bool> dueAtPaints;
        // Records, at each paint, whether the limiter says a repaint is due.
        PaintWatch watch(table_->viewport(), [&] { dueAtPaints.push_back(limiter->isRepaintDue()); });
        QTRY_VERIFY(!dueAtPaints.empty());
        // The first paint after the change must begin while a repaint is due.
        QCOMPARE(dueAtPaints.front(), true);
        QTRY_VERIFY(!limiter->isRepaintDue());
    }

    void longTextsAreShownCutAndKeptWhole()
    {
        // A URL of over a million characters, well above the shown length.
        const QString longUrl =
            QStringLiteral("https://h/") + QString(1 << 20, QLatin1Char('a')) + QStringLiteral("/name.js");
        auto item = FakeCacheItem::make(longUrl, minute(1));
        item->filename_ = QString(5000, QLatin1Char('n'));
        item->type_ = QStringLiteral("text/") + QString(3000, QLatin1Char('t'));
        list_->addObjects({item, FakeCacheItem::make(QStringLiteral("https://h/short.js"), minute(0))});

        // Every long cell is cut to limit characters followed by an ellipsis, U+2026, making limit
        // + 1 in all.
        const qsizetype limit = ResultTableModel::kShownTextLength;
        for (int column : {int(ResultTableModel::NameColumn), int(ResultTableModel::UrlColumn),
                           int(ResultTableModel::TypeColumn)}) {
            for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
                const QVariant shown = model_->index(0, column).data(role);
                // A column may give no text for a role; such cells are skipped.
                if (!shown.isValid())
                    continue;
                const QString text = shown.toString();
                QCOMPARE(text.size(), limit + 1);
                QVERIFY(text.endsWith(QChar(0x2026)));
                // Tooltips are compared with the whole URL in every column. Display text is
                // compared with that column's own whole value.
                const QString whole = role == Qt::ToolTipRole                  ? longUrl
                                      : column == ResultTableModel::NameColumn ? item->filename_
                                      : column == ResultTableModel::TypeColumn ? item->type_
                                                                               : longUrl;
                QVERIFY(whole.startsWith(text.first(limit)));
            }
        }
        // A short text is shown uncut.
        QCOMPARE(model_->index(1, ResultTableModel::UrlColumn).data().toString(),
                 QStringLiteral("https://h/short.js"));
        // The list keeps the whole URL. The long item is first because minute(1) is newer than
        // minute(0) and the order is newest first.
        QCOMPARE(list_->arrangedObjects().front()->url(), longUrl);
        // Painting the cut texts must also finish.
        table_->viewport()->repaint();
    }

private:
    std::unique_ptr<ResultListController> list_;
    std::unique_ptr<QTableView> table_;
    std::unique_ptr<ResultTableModel> model_;
    std::unique_ptr<ResultSelectionBinding> binding_;
};

TESSALY_GUI_TEST_MAIN(ResultTableTest)
#include "gui_result_table.moc"
