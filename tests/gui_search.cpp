// The main window over a Cache.db: the launch, search runs from the field, the type filter and the
// refresh control, the count text, and the database alerts.

#include "cachewriter/CacheDbBuilder.h"
#include "support/AppTestSupport.h"
#include "support/FakeCacheItem.h"

#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "operations/ListingOperation.h"
#include "platform/widgets/ProgressIndicator.h"
#include "ui/ResultListController.h"
#include "ui/ResultTableModel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

// One row of the test cache: its key, Content-Type and time stamp as text.
struct Resource {
    const char *url;
    const char *type;
    const char *time;
};

// Stored out of date order, so that the order shown is the table's own.
const Resource resources[] = {
    {"https://example.com/img/logo.png", "image/png", "2024-03-01 10:00:00"},
    {"https://cdn.example.net/app.js", "application/javascript", "2024-02-01 08:30:00"},
    {"https://example.com/img/photo.jpg", "image/jpeg", "2024-03-05 09:15:00"},
    {"https://cdn.example.net/style.css", "text/css", "2024-03-10 17:45:00"},
    {"https://fonts.example.org/inter.woff2", "font/woff2", "2024-01-15 12:00:00"},
    {"https://example.com/docs/manual.pdf", "application/pdf", "2024-02-20 14:10:00"},
    {"https://example.com/media/song.mp3", "audio/mpeg", "2024-02-25 19:05:00"},
    {"https://example.com/media/clip.mp4", "video/mp4", "2024-01-30 07:55:00"},
    {"https://example.com/img/pngtree.gif", "image/gif", "2024-03-03 11:20:00"},
};
// Nine resources, the count that every full listing below expects.
constexpr int resourceCount = int(std::size(resources));

// URLs in the list's current order, which is the table's order.
QStringList shownUrls(const TessalyAppDelegate &delegate)
{
    QStringList urls;
    for (const auto &item : delegate.searchController().results()->arrangedObjects())
        urls << item->url();
    return urls;
}

} // namespace

class SearchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The cache folder lives in cache_, which lasts for the whole test case.
        const QString folder = cache_.path() + QStringLiteral("/Safari");
        CacheDbBuilder builder(folder, CacheDbLayout::ReceiverTableWithDataOnFS);
        QVERIFY2(builder.isValid(), qPrintable(builder.errorString()));
        std::vector<CacheDbEntry> entries;
        for (const Resource &resource : resources) {
            CacheDbEntry entry;
            entry.requestKey = QString::fromLatin1(resource.url);
            entry.timeStamp = QString::fromLatin1(resource.time);
            // Entry k (from 0) gets (k+1)*700 bytes, so sizes differ. style.css, the fourth, has
            // 2800 bytes, shown as "3 KB" by listsNewestFirstAtLaunch.
            entry.body = QByteArray(int(entries.size() + 1) * 700, 'x');
            entry.headers = {{QStringLiteral("Content-Type"), QString::fromLatin1(resource.type)},
                             {QStringLiteral("Content-Length"), QString::number(entry.body.size())}};
            entries.push_back(entry);
        }
        // Every entry must be stored, or the counts below would not hold.
        QCOMPARE(builder.addEntries(entries).size(), entries.size());
        // Points the app at this folder and resets shared database and listing state, so the
        // launch lists only these entries.
        Util::setSafariCachePathForTesting(folder);
        DatabaseManager::sharedManager().resetForTesting();
        ListingOperation::resetClassValuesForTesting();

        delegate_ = loadMainInterface();
        finishLaunching(delegate_);
        // The first run is only posted by the launch set-up; nothing has started before the loop ran it.
        QCOMPARE(delegate_->searchController().searchId(), 0);
        // QTRY lets the event loop run the posted first run, which takes search id 1.
        QTRY_COMPARE(delegate_->searchController().searchId(), 1);
        QVERIFY(waitForSearch(*delegate_));
    }

    void listsNewestFirstAtLaunch()
    {
        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(resourceCount));
        // Starting from now, each date must be at or before the one above it, meaning newest
        // first.
        QDateTime previous = QDateTime::currentDateTime();
        for (const auto &item : delegate_->searchController().results()->arrangedObjects()) {
            QVERIFY(item->date() <= previous);
            previous = item->date();
        }
        const QHeaderView *header = resultTable(*delegate_)->horizontalHeader();
        QCOMPARE(header->sortIndicatorSection(), int(ResultTableModel::DateColumn));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        const QAbstractItemModel *model = resultTable(*delegate_)->model();
        // style.css has the newest stamp, 2024-03-10 17:45:00, so it tops the list.
        QCOMPARE(model->index(0, ResultTableModel::NameColumn).data().toString(),
                 QStringLiteral("style.css"));
        QCOMPARE(model->index(0, ResultTableModel::DateColumn).data().toString(),
                 QStringLiteral("2024-03-10 17:45:00"));
        QCOMPARE(model->index(0, ResultTableModel::SizeColumn).data().toString(), QStringLiteral("3 KB"));
        QVERIFY(!delegate_->searchController().spinner()->isAnimating());
    }

    void sendsTheFirstListingEventOnce()
    {
        // The launch's run already sent the event, and this extra run must not send another.
        delegate_->refreshResults();
        QVERIFY(waitForSearch(*delegate_));
        const QList<QJsonObject> events = recordedEvents(QStringLiteral("First listing"));
        QCOMPARE(events.size(), 1);
        QCOMPARE(
            events.first().value("properties").toObject(),
            QJsonObject({{"webkit cache version", QString::number(ListingOperation::webkitcacheVersion())}}));
    }

    void typingStartsARunPerKeystrokeAndKeepsOnlyTheLastRunsItems()
    {
        const qint32 before = delegate_->searchController().searchId();
        QList<qint32> ids;
        for (char letter : {'p', 'n', 'g'}) {
            // Each keystroke starts a run at once, so the id rises by one per letter: before+1,
            // before+2, before+3.
            QTest::keyClick(delegate_->searchController().searchField(), letter);
            ids << delegate_->searchController().searchId();
        }
        QCOMPARE(ids, QList<qint32>({before + 1, before + 2, before + 3}));
        QVERIFY(waitForSearch(*delegate_));
        // LIKE matches anywhere in the key: the gif's path holds "png" too.
        QCOMPARE(shownUrls(*delegate_),
                 QStringList({"https://example.com/img/pngtree.gif", "https://example.com/img/logo.png"}));

        // A late batch of an earlier run is dropped; one of the current run is appended whole.
        ResultBatch stale{{FakeCacheItem::make("https://late.example/a", QDateTime::currentDateTime())},
                          std::uint64_t(before + 2)};
        // Id before+2 belongs to the superseded run, so the batch must be dropped.
        delegate_->addResults(stale);
        QVERIFY(waitForResults(*delegate_));
        QCOMPARE(shownUrls(*delegate_).size(), 2);
        ResultBatch current{{FakeCacheItem::make("https://now.example/a", QDateTime::currentDateTime()),
                             FakeCacheItem::make("https://now.example/b", QDateTime::currentDateTime())},
                            std::uint64_t(before + 3)};
        // The stale batch is sent again, just before a current one, so that only the current run's
        // two items are added: 2 + 2 = 4.
        delegate_->addResults(stale);
        delegate_->addResults(current);
        QVERIFY(waitForResults(*delegate_));
        QCOMPARE(shownUrls(*delegate_).size(), 4);
        QVERIFY(!shownUrls(*delegate_).contains(QStringLiteral("https://late.example/a")));

        // Clearing the field and refreshing lists all nine again, which the later cases rely on.
        delegate_->searchController().searchField()->clear();
        delegate_->refreshResults();
        QVERIFY(waitForSearch(*delegate_));
        QCOMPARE(shownUrls(*delegate_).size(), resourceCount);
    }

    void typeFilterStartsANewRunAtOnce_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("names");
        // Images newest first: photo.jpg (03-05), pngtree.gif (03-03), logo.png (03-01).
        QTest::newRow("images") << 1 << QStringList({"photo.jpg", "pngtree.gif", "logo.png"});
        QTest::newRow("audio") << 2 << QStringList({"song.mp3"});
        QTest::newRow("video") << 3 << QStringList({"clip.mp4"});
        QTest::newRow("fonts") << 4 << QStringList({"inter.woff2"});
        QTest::newRow("pdf") << 5 << QStringList({"manual.pdf"});
        // An empty list means only the count is checked: filter 0 must show all nine.
        QTest::newRow("all") << 0 << QStringList();
    }

    void typeFilterStartsANewRunAtOnce()
    {
        QFETCH(int, filter);
        QFETCH(QStringList, names);
        auto *popUp = delegate_->window()->findChild<QComboBox *>(QStringLiteral("typeFilterPopUp"));
        const qint32 before = delegate_->searchController().searchId();
        // Changing the index alone must start the run, raising the id by one right away.
        popUp->setCurrentIndex(filter);
        QCOMPARE(delegate_->searchController().typeFilter(), filter);
        QCOMPARE(delegate_->searchController().searchId(), before + 1);
        QVERIFY(waitForSearch(*delegate_));
        QStringList shown;
        for (const auto &item : delegate_->searchController().results()->arrangedObjects())
            shown << item->filename();
        if (names.isEmpty())
            QCOMPARE(shown.size(), resourceCount);
        else
            QCOMPARE(shown, names);
    }

    void countTextFollowsTheListAndTheSelection()
    {
        const auto *label = delegate_->window()->findChild<QLabel *>(QStringLiteral("itemsCountLabel"));
        QTableView *table = resultTable(*delegate_);
        // With no selection the text gives the total.
        QCOMPARE(label->text(), QStringLiteral("9 items"));

        // Clicks the centre of a row's URL cell; Control adds the row to the selection instead of
        // replacing it.
        const auto clickRow = [table](int row, Qt::KeyboardModifiers modifiers) {
            const QRect cell = table->visualRect(table->model()->index(row, ResultTableModel::UrlColumn));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell.center());
        };
        clickRow(0, Qt::NoModifier);
        QCOMPARE(label->text(), QStringLiteral("1 of 9 selected"));
        clickRow(2, Qt::ControlModifier);
        clickRow(4, Qt::ControlModifier);
        QCOMPARE(label->text(), QStringLiteral("3 of 9 selected"));
        // Rows 0, 2 and 4 in the list's selection match the three clicks.
        QCOMPARE(delegate_->searchController().results()->selectionIndexes(), IndexSet({0, 2, 4}));

        // Sorting by another column keeps the same items selected.
        const auto selectedBefore = delegate_->searchController().results()->selectedObjects();
        table->sortByColumn(ResultTableModel::SizeColumn, Qt::AscendingOrder);
        auto selectedAfter = delegate_->searchController().results()->selectedObjects();
        QCOMPARE(selectedAfter.size(), selectedBefore.size());
        QCOMPARE(table->selectionModel()->selectedRows().size(), 3);
        QCOMPARE(label->text(), QStringLiteral("3 of 9 selected"));
        // Puts back the date order, newest first, that later checks expect.
        table->sortByColumn(ResultTableModel::DateColumn, Qt::DescendingOrder);

        const struct {
            const char *search;
            const char *text;
        } searches[] = {{"song", "1 item"}, {"nothing-like-this", "No items"}};
        for (const auto &search : searches) {
            delegate_->searchController().searchField()->setText(QString::fromLatin1(search.search));
            delegate_->refreshResults();
            QVERIFY(waitForSearch(*delegate_));
            QCOMPARE(label->text(), QString::fromLatin1(search.text));
        }
        delegate_->searchController().searchField()->clear();
        delegate_->refreshResults();
        QVERIFY(waitForSearch(*delegate_));
        QCOMPARE(label->text(), QStringLiteral("9 items"));
    }

    void searchSpinnerTurnsWhileOperationsAreQueued()
    {
        // Holding the database lock keeps the run's database search waiting, so the run cannot end
        // before the spinner has been seen.
        std::unique_lock databaseLock(DatabaseManager::sharedManager().lock());
        delegate_->refreshResults();
        QTRY_VERIFY(delegate_->searchController().spinner()->isAnimating());
        // Releasing the lock lets the held database search go on, so the run can end.
        databaseLock.unlock();
        QVERIFY(waitForSearch(*delegate_));
        QTRY_VERIFY(!delegate_->searchController().spinner()->isAnimating());
        // The run still lists all nine once it has waited.
        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(resourceCount));
    }

    void databaseErrorAlerts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        const QString busy = QStringLiteral("Cache database is busy");
        const QString busyText = QStringLiteral(
            "Try to stop Safari loading by closing some active tabs or windows, then refresh results.");
        const QString general = QStringLiteral("Cache database error");
        const QString generalText = QStringLiteral("An error occurred while dealing with cache database.");
        // Code 5 gets the busy title and advice; each other code listed, zero and negative ones
        // included, gets the general alert.
        QTest::newRow("busy") << 5 << busy << busyText;
        for (int code : {0, 1, 14, -1})
            QTest::newRow(qPrintable(QString::number(code))) << code << general << generalText;
    }

    void databaseErrorAlerts()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        // Shows the alert for the given code directly, without running a search.
        delegate_->showDatabaseError(code);
        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);
        QCOMPARE(alert->text(), message);
        QCOMPARE(alert->informativeText(), informative);
        QCOMPARE(buttonTitles(alert), QStringList({"OK"}));
        // Window-modal, so the alert blocks only the main window.
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QVERIFY(answerAlert(alert, QStringLiteral("OK")));
        // After OK, the alert must close.
        QTRY_VERIFY(!openAlert(*delegate_));
    }

    void aSearchThatMeetsADatabaseErrorShowsTheGeneralAlert()
    {
        // A Cache.db without tables opens, and its search query cannot run.
        QTemporaryDir empty;
        // Opening and closing with WriteOnly leaves an empty file.
        QFile database(empty.filePath(QStringLiteral("Cache.db")));
        QVERIFY(database.open(QIODevice::WriteOnly));
        database.close();
        Util::setSafariCachePathForTesting(empty.path());
        // The reset makes the database manager pick up the new path.
        DatabaseManager::sharedManager().resetForTesting();
        delegate_->refreshResults();
        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Cache database error"));
        QVERIFY(answerAlert(alert, QStringLiteral("OK")));
        // After the alert is answered, the failed run must still come to an end.
        QVERIFY(waitForSearch(*delegate_));
    }

    void traceSelectionIsAMenuCommandThatChangesNothing()
    {
        // Looks through every menu of the menu bar; if several actions carry this text, the last
        // one found is kept.
        QAction *trace = nullptr;
        for (QAction *menuAction : delegate_->window()->menuBar()->actions())
            for (QAction *action : menuAction->menu() ? menuAction->menu()->actions() : QList<QAction *>())
                if (action->text() == QStringLiteral("Trace Selection"))
                    trace = action;
        QVERIFY(trace);
        QVERIFY(trace->isEnabled());
        const qint32 searchId = delegate_->searchController().searchId();
        const QStringList shown = shownUrls(*delegate_);
        trace->trigger();
        // Runs whatever the action posted before the id and the list are compared.
        drainMainQueue();
        QCOMPARE(delegate_->searchController().searchId(), searchId);
        QCOMPARE(shownUrls(*delegate_), shown);
    }

    void aRunStartedBeforeTheLaunchEndsKeepsItsBatchesApartFromTheLaunchsRun()
    {
        // A window whose first run starts before the launch has run its own.
        const auto early = loadMainInterface();
        // A second window, separate from delegate_, whose launch run is still only posted.
        finishLaunching(early);
        // The refresh runs before the posted launch run, so its id, first, is superseded as soon
        // as the launch run starts with first + 1.
        early->refreshResults();
        const qint32 first = early->searchController().searchId();
        QTRY_COMPARE(early->searchController().searchId(), first + 1);
        QVERIFY(waitForSearch(*early));
        const QStringList listed = shownUrls(*early);

        // A batch of the superseded run that comes late is not the launch run's.
        ResultBatch late{{FakeCacheItem::make("https://late.example/b", QDateTime::currentDateTime())},
                         std::uint64_t(first)};
        early->addResults(late);
        QVERIFY(waitForResults(*early));
        QCOMPARE(shownUrls(*early), listed);
    }

    // Releases the window after all cases have run.
    void cleanupTestCase() { delegate_.reset(); }

private:
    QTemporaryDir cache_;
    // The window shared by every case, created once in initTestCase. Cases leave it with all nine
    // items listed for the ones that follow.
    std::shared_ptr<TessalyAppDelegate> delegate_;
};

TESSALY_GUI_TEST_MAIN(SearchTest)
#include "gui_search.moc"
