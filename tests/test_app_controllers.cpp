// Each controller behind the application delegate, made on its own over plain widgets: no delegate,
// no loaded window.
#include "app/CommandController.h"
#include "app/ExportController.h"
#include "app/PanelSourceController.h"
#include "app/SearchController.h"
#include "app/SidePreviewController.h"
#include "platform/widgets/ProgressIndicator.h"
#include "ui/ResultListController.h"
#include "ui/UserTexts.h"
#include "support/EventLoop.h"
#include "support/FakeCacheItem.h"

#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace tessaly {
namespace {

using test::FakeCacheItem;
using test::processEventsUntil;

// Holds its queue busy until the test lets it go.
class HeldOperation : public Operation {
public:
    explicit HeldOperation(std::shared_future<void> release) : release_(std::move(release)) {}
    // Blocks a worker of the queue until the test sets its promise, so the queue counts one
    // running operation for exactly as long as the test needs.
    void main() override { release_.wait(); }

private:
    std::shared_future<void> release_;
};

// A window with a result list of three items, and a search run over them.
class AppControllers : public ::testing::Test {
protected:
    AppControllers()
    {
        results_ = new ResultListController(&window_);
        const QDateTime date(QDate(2024, 5, 1), QTime(12, 0));
        for (const char *url :
             {"https://a.test/one.png", "https://b.test/two.css", "https://c.test/three.js"})
            items_.push_back(FakeCacheItem::make(QString::fromLatin1(url), date));
        // The tests always pick rows through arrangedObjects, never through items_, so the list
        // may arrange the three items in its own order.
        results_->setContent(items_);
        // The search gets a fresh operation queue of its own. The destructor drains it.
        search_ = std::make_shared<SearchController>(&window_, new QLineEdit(&window_),
                                                     new ProgressIndicator(&window_), results_,
                                                     std::make_shared<OperationQueue>());
    }
    // Lets any queued search work finish before the window and the result list are destroyed.
    ~AppControllers() override { search_->operations()->waitUntilAllOperationsAreFinished(); }

    // Rows are indexes into the arranged list, not items.
    void select(IndexSet rows) { results_->setSelectionIndexes(std::move(rows)); }

    QMainWindow window_;
    ResultListController *results_;
    std::vector<CacheItemPtr> items_;
    std::shared_ptr<SearchController> search_;
};

TEST_F(AppControllers, SearchRunTakesOnlyItsOwnBatches)
{
    // A new controller starts at search id 0. A batch tagged 0 belongs to the current run, and one
    // tagged 1 does not.
    ASSERT_EQ(search_->searchId(), 0);
    const CacheItemPtr extra = FakeCacheItem::make(QStringLiteral("https://d.test/four"), QDateTime());
    const CacheItemPtr stale = FakeCacheItem::make(QStringLiteral("https://e.test/five"), QDateTime());
    // The stale batch carries id 1, which is not the current id, so it must never reach the list.
    search_->addResults({{stale}, 1});
    search_->addResults({{extra}, 0});
    // Batches reach the list through the result feed, not at once. Events are processed until the
    // feed holds nothing pending, and only then is the list checked.
    ASSERT_TRUE(processEventsUntil([&] { return !search_->resultFeed().hasPendingObjects(); }));
    const auto &shown = results_->arrangedObjects();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), extra), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), stale), 0);
    // Three starting items plus the one accepted extra make 4 rows.
    EXPECT_EQ(shown.size(), items_.size() + 1);
}

TEST_F(AppControllers, SpinnerReadsTheSearchQueueWhenItsStepRuns)
{
    std::promise<void> release;
    // The held operation keeps the queue busy. The count change is announced by calling
    // operationCountChanged directly.
    search_->operations()->addOperation(std::make_shared<HeldOperation>(release.get_future().share()));
    search_->operationCountChanged();
    // The spinner reacts in a step posted to the main queue, so nothing changes until that queue
    // is drained.
    test::drainMainQueue();
    EXPECT_TRUE(search_->spinner()->isAnimating());

    // A notice from while the queue was busy, whose step runs after it went idle, stops the spinner.
    search_->operationCountChanged();
    // The queue is emptied before the posted step runs, so the step sees zero operations and stops
    // the spinner, although the notice came while one was running.
    release.set_value();
    search_->operations()->waitUntilAllOperationsAreFinished();
    test::drainMainQueue();
    EXPECT_FALSE(search_->spinner()->isAnimating());
}

TEST_F(AppControllers, CommandsFollowTheSelectionAndCopyItsUrlsInTableOrder)
{
    const auto commands = std::make_shared<CommandController>(&window_, *search_);
    // With nothing selected, the menu item is disabled. Copy leaves the clipboard as it was, shown
    // by "before" staying there.
    EXPECT_FALSE(commands->validateMenuItem());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    commands->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // Rows given as {2, 0} are copied as row 0's URL, then a newline, then row 2's URL. The copy
    // follows table order, not selection order.
    select({2, 0});
    EXPECT_TRUE(commands->validateMenuItem());
    commands->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), results_->arrangedObjects()[0]->url() +
                                                        QLatin1Char('\n') +
                                                        results_->arrangedObjects()[2]->url());
    EXPECT_FALSE(commands->isDeleting());
}

TEST_F(AppControllers, SidePreviewAsksOnceForEachItemAndSize)
{
    auto *spinner = new ProgressIndicator(&window_);
    SidePreviewController preview(nullptr, spinner, results_);
    // With no selection, update makes no queue and records a last size of 0.
    preview.update({});
    EXPECT_FALSE(preview.queue()) << "no item, no queue";
    EXPECT_EQ(preview.lastSize(), 0);

    select({1});
    // A selected row makes update start a request. A queue now exists, the item is remembered, and
    // the spinner runs until setImage answers.
    preview.update({});
    ASSERT_TRUE(preview.queue());
    EXPECT_EQ(preview.lastSelected(), results_->arrangedObjects()[1]);
    EXPECT_TRUE(spinner->isAnimating());
    // An empty image still counts as the answer and stops the spinner.
    preview.setImage({});
    EXPECT_FALSE(spinner->isAnimating());

    // The same item at the same size: no new request, so the spinner stays still.
    preview.update({});
    EXPECT_FALSE(spinner->isAnimating());

    // A different item is a new request even at the same size, so the spinner starts again.
    select({2});
    preview.update({});
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(preview.lastSelected(), results_->arrangedObjects()[2]);
    // Lets the pending request finish before the fixture is torn down.
    preview.queue()->waitUntilAllOperationsAreFinished();
}

TEST_F(AppControllers, PanelLocksOnlyTheItemItShows)
{
    PanelSourceController panel(&window_, nullptr, results_);
    select({0, 2});
    const auto &rows = results_->arrangedObjects();
    // Two selected rows, so the panel has two items.
    EXPECT_EQ(panel.numberOfItems(), 2);

    // Index 1 is row 2, the second selected row. Asking for index 0 next unlocks row 2 and locks
    // row 0, so only the item shown holds a lock.
    EXPECT_EQ(panel.itemAtIndex(1), rows[2]);
    EXPECT_EQ(rows[2]->lockCount(), 1);
    EXPECT_EQ(panel.itemAtIndex(0), rows[0]);
    EXPECT_EQ(rows[2]->lockCount(), 0);
    EXPECT_EQ(rows[0]->lockCount(), 1);
    EXPECT_EQ(panel.items(), std::vector<CacheItemPtr>({rows[0]}));

    // Asked past the selection: nothing shown, nothing left locked.
    EXPECT_EQ(panel.itemAtIndex(2), nullptr);
    EXPECT_EQ(panel.itemAtIndex(-1), nullptr);
    EXPECT_EQ(rows[0]->lockCount(), 0);
    EXPECT_TRUE(panel.items().empty());

    // endControl releases the shown item's lock and drops the panel.
    panel.itemAtIndex(0);
    panel.endControl();
    EXPECT_EQ(rows[0]->lockCount(), 0);
    EXPECT_EQ(panel.panel(), nullptr);
}

TEST_F(AppControllers, PanelLeavesKeysOtherThanTheWindowsSpaceBar)
{
    PanelSourceController panel(&window_, nullptr, results_);
    QWidget elsewhere;
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // A key that is not space, or space aimed at another widget, comes back as the same event, so
    // it is passed on instead of consumed.
    EXPECT_EQ(panel.keyDown(&letter, &window_), &letter);
    EXPECT_EQ(panel.keyDown(&space, &elsewhere), &space);
}

TEST_F(AppControllers, ExportReportsItsOwnQueueAndClosesItsSheetAtTheEnd)
{
    std::mutex mutex;
    std::vector<const void *> noticed;
    std::shared_ptr<ExportController> exports;
    // Notices may come from queue threads, so the list is guarded. exports is captured by
    // reference and is set before any work can start.
    exports = std::make_shared<ExportController>(&window_, results_, [&](const void *object) {
        const std::lock_guard lock(mutex);
        noticed.push_back(object);
        // As the delegate does: only the current export's queue moves the sheet on.
        if (const auto queue = exports->queue(); queue && object == queue.get())
            exports->updateProgress();
    });
    // With no selection, no sheet and no queue are made.
    exports->retrieveResources({});
    EXPECT_EQ(exports->sheet(), nullptr) << "no selection, no export";
    EXPECT_FALSE(exports->queue());

    select({0, 1});
    // Folders in the downloads location are listed before the export, so the one folder it adds
    // can be seen.
    const QStringList before = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    exports->retrieveResources({});
    ASSERT_NE(exports->sheet(), nullptr);
    // The bar's maximum is the number of selected items, here 2.
    EXPECT_EQ(exports->progressBar()->maximum(), 2);
    // Waiting for the sheet to hide waits for both items. The bar then reads 2, and the text shows
    // zero items left.
    ASSERT_TRUE(processEventsUntil([&] { return !exports->sheet()->isVisible(); }));
    EXPECT_EQ(exports->progressBar()->value(), 2);
    EXPECT_EQ(exports->progressText()->text(), texts::itemsToExport(0));
    // Two items go into a folder of their own.
    EXPECT_EQ(QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .size(),
              before.size() + 1);
    const std::lock_guard lock(mutex);
    ASSERT_FALSE(noticed.empty());
    // Every notice came from this export's queue, which is still held after the run has ended.
    EXPECT_TRUE(std::all_of(noticed.begin(), noticed.end(),
                            [&](const void *object) { return object == exports->queue().get(); }));
}

} // namespace
} // namespace tessaly
