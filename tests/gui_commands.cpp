// The copy and delete commands of the main window over a cache with both stores: their enabled
// state and the focus, the clipboard, the confirmation and what a deletion removes or keeps.

#include "support/AppTestSupport.h"
#include "support/DatabaseFixture.h"
#include "support/FakeCacheItem.h"
#include "support/MixedCache.h"

#include "cache/DatabaseManager.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"
#include "platform/widgets/ProgressIndicator.h"
#include "ui/UserTexts.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QSet>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

// Six URLs, three in the database store and three in the WebKit store, each placed by the kind
// paired with it in init. The tests name rows by these URLs.
const QString inlineEntry = QStringLiteral("https://example.com/inline.css");
const QString fileEntry = QStringLiteral("https://example.com/file.js");
const QString laterEntry = QStringLiteral("https://example.com/later.png");
const QString inlineRecord = QStringLiteral("https://webkit.example/inline.html");
const QString sideRecord = QStringLiteral("https://webkit.example/side.mp4");
const QString otherRecord = QStringLiteral("https://webkit.example/other.woff");

// Finds an action among the window's children by its object name; null when no action has that
// name.
QAction *action(const TessalyAppDelegate &delegate, const char *name)
{
    return delegate.window()->findChild<QAction *>(QString::fromLatin1(name));
}

// Runs the loop until the confirmed deletion has ended and its rows have left.
bool waitForDeletion(const TessalyAppDelegate &delegate)
{
    // The deletion ending is the result that counts. Draining the main queue afterwards lets the
    // posted removal of its rows run before the test looks at the list.
    const bool ended = processEventsUntil([&] { return !delegate.commandController().isDeleting(); });
    drainMainQueue();
    return ended;
}

QString logged(const SystemLogCapture &log)
{
    // Joins the captured lines into one text for the message of a failed empty-log check.
    return log.lines().join(QLatin1Char('\n'));
}

} // namespace

// Each test starts with a fresh temporary folder holding a cache of the six URLs, and a launched
// app whose first search has listed all six. The window is active and the table has focus.
class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        folder_ = std::make_unique<QTemporaryDir>();
        // MixedCache builds both stores under the temporary folder, each URL in the store named
        // beside it.
        cache_ = std::make_unique<MixedCache>(folder_->filePath(QStringLiteral("Safari")),
                                              std::vector<std::pair<QString, QString>>{
                                                  {inlineEntry, "db"},
                                                  {fileEntry, "db-file"},
                                                  {laterEntry, "db"},
                                                  {inlineRecord, "webkit"},
                                                  {sideRecord, "webkit-side"},
                                                  {otherRecord, "webkit-side"},
                                              });
        QVERIFY(cache_->isValid());
        delegate_ = launchApplication();
        // The launch starts the first search on its own. Waiting for its id and then for its end
        // makes the six-row check below dependable.
        QTRY_COMPARE(delegate_->searchController().searchId(), 1);
        QVERIFY(waitForSearch(*delegate_));
        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(6));
        // Keyboard focus, and with it which widget the copy and delete keys reach, needs an active
        // window.
        delegate_->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(delegate_->window()));
        resultTable(*delegate_)->setFocus();
    }
    void cleanup()
    {
        // The app goes first, so nothing still uses the cache or its folder when they are removed.
        delegate_.reset();
        cache_.reset();
        folder_.reset();
    }

    void commandsFollowTheSelectionAndTheFocus()
    {
        QAction *copy = action(*delegate_, "copyAction");
        QAction *del = action(*delegate_, "deleteAction");
        QAction *exportAction = action(*delegate_, "exportAction");
        // Nothing is selected yet, so all three commands start disabled.
        for (QAction *command : {copy, del, exportAction}) {
            QVERIFY(!command->isEnabled());
            // The same commands in the table's context menu.
            QVERIFY(resultTable(*delegate_)->actions().contains(command));
        }
        QCOMPARE(resultTable(*delegate_)->contextMenuPolicy(), Qt::ActionsContextMenu);

        // Selecting a single row enables all three commands.
        selectUrls(*delegate_, {inlineEntry});
        for (QAction *command : {copy, del, exportAction})
            QVERIFY(command->isEnabled());

        // In the search field the keys edit its text: nothing reaches the clipboard from the table
        // and no deletion is asked for.
        QLineEdit *field = delegate_->searchController().searchField();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // Selecting the "b" of "abc" in the field gives copy and delete something to act on there.
        field->setText(QStringLiteral("abc"));
        field->setSelection(1, 1);
        QVERIFY(copy->isEnabled() && del->isEnabled());
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("b"));
        // Delete removes the selected "b" and leaves "ac", with no confirmation.
        QTest::keyClick(field, Qt::Key_Delete);
        QCOMPARE(field->text(), QStringLiteral("ac"));
        drainMainQueue();
        QVERIFY(!openAlert(*delegate_));
        // The edit started a search for the new text; the list is made anew.
        field->setText(QString());
        // Refreshing and waiting leaves a settled list, so the selection below lands on rows that
        // stay put.
        delegate_->refreshResults();
        QVERIFY(waitForSearch(*delegate_));
        selectUrls(*delegate_, {inlineEntry});

        // Chosen from the menu, the commands act on the field's text too, and follow its selection.
        field->setText(QStringLiteral("xyz"));
        // With text in the field but nothing selected, copy and delete have nothing to act on and
        // are off. Export stays on, since it does not follow the field.
        QVERIFY(!copy->isEnabled() && !del->isEnabled());
        QVERIFY(exportAction->isEnabled());
        field->setSelection(0, 2);
        QVERIFY(copy->isEnabled() && del->isEnabled());
        del->trigger();
        // The menu's delete removed "xy" from the field. The selected table row was not touched
        // and stays whole in the cache.
        QCOMPARE(field->text(), QStringLiteral("z"));
        drainMainQueue();
        QVERIFY(!openAlert(*delegate_));
        QVERIFY(cache_->isWhole(inlineEntry));
        field->setText(QString());
        delegate_->refreshResults();
        QVERIFY(waitForSearch(*delegate_));
        selectUrls(*delegate_, {inlineEntry});

        // Back in the table, the keys act on the selection.
        resultTable(*delegate_)->setFocus();
        QTRY_VERIFY(resultTable(*delegate_)->hasFocus());
        QVERIFY(copy->isEnabled() && del->isEnabled());
        // The table copies the selected row's URL, not the field's text.
        QTest::keyClick(resultTable(*delegate_), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), inlineEntry);
        // Delete in the table asks first instead of deleting; cancelling leaves everything as it
        // was.
        QTest::keyClick(resultTable(*delegate_), Qt::Key_Delete);
        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);
        QVERIFY(answerAlert(alert, QStringLiteral("Cancel")));

        // Emptying the list's selection turns all three commands off again.
        delegate_->searchController().results()->setSelectionIndexes({});
        for (QAction *command : {copy, del, exportAction})
            QVERIFY(!command->isEnabled());
    }

    void copyPutsTheSelectedUrlsOnTheClipboardInTableOrder()
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // A copy with nothing selected must leave the clipboard as it was.
        clipboard->setText(QStringLiteral("before"));
        delegate_->copy();
        QCOMPARE(clipboard->text(), QStringLiteral("before"));

        // The URLs are selected in an order unlike the table's. The clipboard must follow
        // selectedObjects(), one URL per line.
        selectUrls(*delegate_, {laterEntry, inlineRecord, inlineEntry});
        const QStringList tableOrder = urlsOf(delegate_->searchController().results()->selectedObjects());
        QCOMPARE(tableOrder.size(), 3);
        action(*delegate_, "copyAction")->trigger();
        QCOMPARE(clipboard->text(), tableOrder.join(QLatin1Char('\n')));
        QCOMPARE(clipboard->text().split(QLatin1Char('\n')).size(), 3);

        // A single URL is copied alone, with no newline around it.
        selectUrls(*delegate_, {sideRecord});
        delegate_->copy();
        QCOMPARE(clipboard->text(), sideRecord);
    }

    void theConfirmationNamesTheCountAndCancelKeepsEverything_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("message");
        // An empty selection still gets the singular question, since deleteItemsMessage treats
        // every count below two alike.
        QTest::newRow("none") << QStringList() << QStringLiteral("Delete selected item?");
        QTest::newRow("one") << QStringList{inlineEntry} << QStringLiteral("Delete selected item?");
        QTest::newRow("three") << QStringList{inlineEntry, fileEntry, sideRecord}
                               << QStringLiteral("Delete the 3 selected items?");
    }
    void theConfirmationNamesTheCountAndCancelKeepsEverything()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, message);
        selectUrls(*delegate_, selection);
        // Straight to the request, as any control that sends it would.
        delegate_->deleteResources();
        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);
        QCOMPARE(alert->text(), message);
        QCOMPARE(alert->informativeText(), QStringLiteral("Deleted items cannot be restored."));
        QCOMPARE(buttonTitles(alert), QStringList({"OK", "Cancel"}));
        QCOMPARE(alert->icon(), QMessageBox::Warning);
        QCOMPARE(alert->windowModality(), Qt::WindowModal);

        QVERIFY(answerAlert(alert, QStringLiteral("Cancel")));
        // After a cancel, the database is not left open, the list keeps its six rows and every
        // entry stays whole.
        QVERIFY(!DatabaseManager::sharedManager().database().isOpen());
        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(6));
        for (const QString &url : {inlineEntry, fileEntry, laterEntry, inlineRecord, sideRecord, otherRecord})
            QVERIFY2(cache_->isWhole(url), qPrintable(url));
    }

    void answeringGivesTheKeysBackToTheMainWindow()
    {
        delegate_->window()->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), delegate_->window());
        delegate_->deleteResources();
        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);
        // The alert is made active first, so the last check shows that answering hands activation
        // back to the main window.
        alert->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), alert);
        QVERIFY(answerAlert(alert, QStringLiteral("Cancel")));
        QTRY_COMPARE(QApplication::activeWindow(), delegate_->window());
    }

    void confirmingWithNothingSelectedDeletesNothing()
    {
        SystemLogCapture log;
        // OK with nothing selected still runs a deletion. It must end with the six rows in place,
        // the database released, no alert and nothing logged.
        delegate_->deleteResources();
        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);
        QVERIFY(answerAlert(alert, QStringLiteral("OK")));
        QVERIFY(waitForDeletion(*delegate_));
        QVERIFY(!openAlert(*delegate_));
        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(6));
        QVERIFY(databaseIsReleased());
        QVERIFY2(log.lines().isEmpty(), qPrintable(logged(log)));
    }

    void deletesAMixedSelectionFromBothCaches()
    {
        // Two entries and two records go, while one item of each store stays, so both stores are
        // checked for what they delete and what they keep.
        const QStringList doomed{inlineEntry, fileEntry, inlineRecord, sideRecord};
        selectUrls(*delegate_, doomed);
        QTest::keyClick(resultTable(*delegate_), Qt::Key_Delete);
        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Delete the 4 selected items?"));
        // The capture starts only after the alert is open, so the check below covers the
        // deletion's own log lines.
        SystemLogCapture log;
        QVERIFY(answerAlert(alert, QStringLiteral("OK")));
        QVERIFY(waitForDeletion(*delegate_));

        for (const QString &url : doomed)
            QVERIFY2(cache_->isGone(url), qPrintable(url));
        for (const QString &url : {laterEntry, otherRecord})
            QVERIFY2(cache_->isWhole(url), qPrintable(url));
        // The list keeps only the two rows that were not selected.
        QCOMPARE(urlsOf(delegate_->searchController().results()->arrangedObjects()).size(), 2);
        QVERIFY(urlsOf(delegate_->searchController().results()->arrangedObjects()).contains(laterEntry));
        QVERIFY(urlsOf(delegate_->searchController().results()->arrangedObjects()).contains(otherRecord));
        // The deleted rows leave the selection, which ends up empty.
        QVERIFY(delegate_->searchController().results()->selectionIndexes().empty());
        QVERIFY(!openAlert(*delegate_));
        QVERIFY(databaseIsReleased());
        QVERIFY2(log.lines().isEmpty(), qPrintable(logged(log)));

        // A new search finds the same.
        delegate_->refreshResults();
        // The search reads the stores anew, so two rows here mean the removals reached the cache
        // itself.
        QVERIFY(waitForSearch(*delegate_));
        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(2));
    }

    void aDatabaseThatCannotBeOpenedDeletesNothingAtAll()
    {
        selectUrls(*delegate_, {inlineEntry, inlineRecord, sideRecord});
        // Moving the database file aside makes opening it fail. The deletion must then remove
        // nothing, not even the WebKit records in the selection.
        const QString moved = cache_->databasePath() + QStringLiteral(".away");
        QVERIFY(QFile::rename(cache_->databasePath(), moved));
        SystemLogCapture log;
        delegate_->del();
        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);
        QVERIFY(answerAlert(alert, QStringLiteral("OK")));
        QVERIFY(waitForDeletion(*delegate_));
        // The failed open is logged once, and no alert is shown for it.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Could not open db.")});
        QVERIFY(!openAlert(*delegate_));
        // The file is put back before the checks, so isWhole reads the untouched database.
        QVERIFY(QFile::rename(moved, cache_->databasePath()));

        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(6));
        // All three rows stay in the list and stay selected.
        QCOMPARE(delegate_->searchController().results()->selectedObjects().size(), size_t(3));
        for (const QString &url : {inlineEntry, inlineRecord, sideRecord})
            QVERIFY2(cache_->isWhole(url), qPrintable(url));
        QVERIFY(databaseIsReleased());
    }

    void aFailedDatabaseDeleteKeepsItsRowAndAlertsOnce()
    {
        {
            SqliteDatabase db(cache_->databasePath());
            QVERIFY(db.open());
            // The trigger aborts any delete of laterEntry's response row. That one entry fails
            // with SQLite's constraint error, 19, while the others can still be deleted.
            QVERIFY(db.executeUpdate(
                QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON cfurl_cache_response "
                               "WHEN old.entry_ID = %1 BEGIN SELECT RAISE(ABORT, 'kept'); END")
                    .arg((*cache_)[laterEntry].entryId)));
        }
        // The failing entry is the newest of the database's, so the others are deleted after it.
        const QStringList selection{laterEntry, inlineEntry, fileEntry, otherRecord};
        selectUrls(*delegate_, selection);
        // These are only the database entries, in the order the list gives selected items. The
        // check confirms that laterEntry does come first here.
        const QStringList databaseOrder = urlsOf(delegate_->searchController().results()->selectedObjects())
                                              .filter(QStringLiteral("https://example.com/"));
        QCOMPARE(databaseOrder.first(), laterEntry);
        SystemLogCapture log;
        delegate_->deleteResources();
        QVERIFY(answerAlert(waitForAlert(*delegate_), QStringLiteral("OK")));
        QVERIFY(waitForDeletion(*delegate_));

        QVERIFY(cache_->isWhole(laterEntry));
        for (const QString &url : {inlineEntry, fileEntry, otherRecord})
            QVERIFY2(cache_->isGone(url), qPrintable(url));
        // Only the row of the entry that stayed is left of the selection, and it stays selected.
        QCOMPARE(urlsOf(delegate_->searchController().results()->selectedObjects()), QStringList{laterEntry});
        // Six rows less the three deleted leaves laterEntry, inlineRecord and sideRecord.
        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(3));
        // The failure does not stop the deletions after it; only the kept entry is logged.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Err 19: kept")});

        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Cache database error"));
        // The failed entry brings a single alert for the whole deletion.
        QCOMPARE(delegate_->window()->findChildren<QMessageBox *>().size(), 1);
        QVERIFY(answerAlert(alert, QStringLiteral("OK")));
        // The row that stayed is previewed anew, from the database, once the others have left.
        QVERIFY(waitForPreview(*delegate_));
        QVERIFY(databaseIsReleased());
    }

    void anItemOutsideTheDatabaseThatStaysKeepsItsRowWithoutAnAlert()
    {
        // An item that is no database entry and answers that it could not be removed.
        auto stuck = FakeCacheItem::make(QStringLiteral("https://stuck.example/record"),
                                         QDateTime::currentDateTime().addDays(1));
        // The fake item is added to the current search's results, tagged with that search's id.
        delegate_->addResults({{stuck}, std::uint64_t(delegate_->searchController().searchId())});
        QVERIFY(waitForResults(*delegate_));
        selectUrls(*delegate_, {stuck->url(), inlineEntry, inlineRecord});
        SystemLogCapture log;
        delegate_->deleteResources();
        QVERIFY(answerAlert(waitForAlert(*delegate_), QStringLiteral("OK")));
        QVERIFY(waitForDeletion(*delegate_));

        QVERIFY(cache_->isGone(inlineEntry));
        QVERIFY(cache_->isGone(inlineRecord));
        // The database entry and the WebKit record go, while the stuck item keeps its row and
        // stays selected alone.
        QCOMPARE(urlsOf(delegate_->searchController().results()->selectedObjects()),
                 QStringList{stuck->url()});
        // Its failure is logged by URL. Unlike a database error, it brings no alert even after the
        // queue is drained.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Could not delete https://stuck.example/record")});
        drainMainQueue();
        QVERIFY(!openAlert(*delegate_));
    }

    void aConfirmedDeletionWaitsForTheSearchThatHoldsTheLock()
    {
        selectUrls(*delegate_, {inlineEntry, sideRecord});
        delegate_->deleteResources();
        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);

        // Stands in for a running database search: it holds the lock a while after the confirmation.
        std::atomic<bool> held{false}, wholeAtRelease{false}, released{false};
        std::thread search([&] {
            std::lock_guard lock(DatabaseManager::sharedManager().lock());
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // This is read while the lock is still held: both items must still be whole then, so
            // the deletion cannot have started before the release.
            wholeAtRelease = cache_->isWhole(inlineEntry) && cache_->isWhole(sideRecord);
            released = true;
        });
        // Spins until the thread really holds the lock, so the confirmation below comes while it
        // is held.
        while (!held)
            std::this_thread::yield();
        QVERIFY(answerAlert(alert, QStringLiteral("OK")));
        // The wait lasts through the thread's 300 ms sleep, because the deletion needs the lock.
        QVERIFY(waitForDeletion(*delegate_));
        // The deletion has run only once the search let go of the lock.
        QVERIFY(released);
        search.join();
        QVERIFY(wholeAtRelease);
        QVERIFY(cache_->isGone(inlineEntry));
        QVERIFY(cache_->isGone(sideRecord));
        // Six rows less the two deleted.
        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(4));
    }

    void theConfirmedItemsLeaveWhereverASearchHasPutTheirRows()
    {
        // A search starts just before the confirmation and waits for the database while its WebKit
        // half fills the list; its database rows arrive, and the list is sorted anew, while the
        // deletion waits for the lock in turn.
        DatabaseLockHolder search;
        delegate_->refreshResults();
        // Only the three WebKit records are listed at this point; the selection below picks two of
        // them.
        QTRY_COMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(3));
        selectUrls(*delegate_, {sideRecord, inlineRecord});
        delegate_->deleteResources();
        QVERIFY(answerAlert(waitForAlert(*delegate_), QStringLiteral("OK")));
        // Confirmed but still waiting: the held lock keeps the deletion from running.
        QVERIFY(delegate_->commandController().isDeleting());

        // Nothing that could change the list or the cache answers meanwhile; the spinner turns.
        QVERIFY(delegate_->searchController().spinner()->isAnimating());
        // While the deletion runs, the search field and the type filter are off too, so the list
        // cannot be changed.
        QVERIFY(!delegate_->searchController().searchField()->isEnabled());
        QVERIFY(!delegate_->window()->findChild<QWidget *>(QStringLiteral("typeFilterPopUp"))->isEnabled());
        for (const char *name : {"refreshAction", "copyAction", "deleteAction", "exportAction"})
            QVERIFY2(!action(*delegate_, name)->isEnabled(), name);
        // A click on another row keeps the commands off.
        selectUrls(*delegate_, {otherRecord});
        QVERIFY(!action(*delegate_, "deleteAction")->isEnabled());

        // A new order while both wait, so the selected rows sit somewhere else by the time the
        // deletion runs.
        delegate_->searchController().results()->setSortDescriptors({{SortKey::Url, false}});
        // Releasing the lock lets the search's database rows in, and then lets the deletion run.
        search.release();
        QVERIFY(waitForDeletion(*delegate_));
        QVERIFY(waitForSearch(*delegate_));

        for (const QString &url : {sideRecord, inlineRecord})
            QVERIFY2(cache_->isGone(url), qPrintable(url));
        QStringList left = urlsOf(delegate_->searchController().results()->arrangedObjects());
        left.sort();
        // Both sides are sorted before comparing, because the list is in descending URL order.
        QStringList expected{inlineEntry, fileEntry, laterEntry, otherRecord};
        expected.sort();
        QCOMPARE(left, expected);
        for (const QString &url : expected)
            QVERIFY2(cache_->isWhole(url), qPrintable(url));

        // Once both have ended, the spinner stops and every control answers again.
        QVERIFY(!delegate_->searchController().spinner()->isAnimating());
        QVERIFY(delegate_->searchController().searchField()->isEnabled());
        QVERIFY(delegate_->window()->findChild<QWidget *>(QStringLiteral("typeFilterPopUp"))->isEnabled());
        QVERIFY(action(*delegate_, "refreshAction")->isEnabled());
        // The row selected during the deletion is still selected, and the commands act on it.
        QCOMPARE(urlsOf(delegate_->searchController().results()->selectedObjects()),
                 QStringList{otherRecord});
        for (const char *name : {"copyAction", "deleteAction", "exportAction"})
            QVERIFY2(action(*delegate_, name)->isEnabled(), name);
    }

    void aBusyDatabaseCostsOneWaitAndOneAlert()
    {
        constexpr int busyTimeoutMs = 1000;
        // A one-second busy timeout keeps the test short; the elapsed-time check below is measured
        // against it.
        DatabaseManager::sharedManager().setBusyTimeout(std::chrono::milliseconds(busyTimeoutMs));
        // Another process writes to Cache.db all along.
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(cache_->databasePath().toUtf8().constData(), &other), SQLITE_OK);
        // An exclusive transaction on a second connection keeps the app's connection from writing
        // until the COMMIT below.
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        const QStringList selection{inlineEntry, fileEntry, laterEntry};
        selectUrls(*delegate_, selection);
        delegate_->deleteResources();
        SystemLogCapture log;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(answerAlert(waitForAlert(*delegate_), QStringLiteral("OK")));
        QVERIFY(waitForDeletion(*delegate_));
        const qint64 elapsed = timer.elapsed();
        // The other connection lets go before the checks, so isWhole can read the database.
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);

        // One wait, not one per item: a second would take it past twice the limit.
        QVERIFY2(elapsed >= busyTimeoutMs && elapsed < 2 * busyTimeoutMs,
                 qPrintable(QString::number(elapsed)));
        // SQLite's busy code, 5, is logged once for the whole deletion, not once per item.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Err 5: database is locked")});
        for (const QString &url : selection)
            QVERIFY2(cache_->isWhole(url), qPrintable(url));
        // None of the three is removed: the list keeps all six rows and the three stay selected.
        QCOMPARE(delegate_->searchController().results()->arrangedObjects().size(), size_t(6));
        QCOMPARE(urlsOf(delegate_->searchController().results()->selectedObjects()).size(), 3);

        QMessageBox *alert = waitForAlert(*delegate_);
        QVERIFY(alert);
        // The busy alert, not the general error alert.
        QCOMPARE(alert->text(), texts::databaseBusyMessage);
        QCOMPARE(delegate_->window()->findChildren<QMessageBox *>().size(), 1);
        QVERIFY(answerAlert(alert, QStringLiteral("OK")));
        QVERIFY(databaseIsReleased());
    }

    void aLargeDeletionLeavesTheWindowResponsive()
    {
        const auto builder = listLargeCacheAndSelectIt();
        QVERIFY(builder);
        delegate_->deleteResources();
        QVERIFY(answerAlert(waitForAlert(*delegate_), QStringLiteral("OK")));
        // The longest gap between the ticks of a fast timer while the deletion runs.
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longestGap = 0;
        QTimer ticks;
        // Each tick records the time since the one before; a long gap means the main loop was
        // blocked.
        connect(&ticks, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        ticks.start(5);
        QVERIFY(waitForDeletion(*delegate_));
        ticks.stop();
        // The time since the last tick counts too, in case the block came at the very end.
        longestGap = std::max(longestGap, sinceTick.elapsed());
        QVERIFY2(longestGap < 100, qPrintable(QString::number(longestGap)));

        // No row of the large cache is left in the list.
        QVERIFY(urlsOf(delegate_->searchController().results()->arrangedObjects())
                    .filter(QStringLiteral("https://large"))
                    .isEmpty());
        SqliteDatabase db(builder->databasePath());
        QVERIFY(db.open());
        const auto rows = db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM cfurl_cache_response"));
        QVERIFY(rows && rows->next());
        QCOMPARE(rows->intForColumn("n"), 0);
        // Even-numbered entries kept their bodies on disk, and none of those files may remain.
        QVERIFY(QDir(builder->fsCachedDataFolder()).isEmpty());
    }

    void quitDuringADeletionLeavesEveryEntryWholeOrGone()
    {
        const auto builder = listLargeCacheAndSelectIt();
        QVERIFY(builder);
        // Goes straight to the confirmed deletion, with no alert, and lets it run for 50 ms before
        // quitting.
        delegate_->didConfirmDeleteResources();
        QTest::qWait(50);
        QElapsedTimer timer;
        timer.start();
        // Termination must end within two seconds and leave the database released.
        delegate_->applicationWillTerminate();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(databaseIsReleased());

        // An entry keeps its three rows and its body file, or has none of them.
        SqliteDatabase db(builder->databasePath());
        QVERIFY(db.open());
        // For each response row that is left: how many blob and receiver rows belong to it, and
        // how many such rows there are in all.
        const auto rows = db.executeQuery(QStringLiteral(
            "SELECT request_key, (SELECT count(*) FROM cfurl_cache_blob_data B WHERE B.entry_ID = "
            "A.entry_ID) + "
            "(SELECT count(*) FROM cfurl_cache_receiver_data C WHERE C.entry_ID = A.entry_ID) AS others, "
            "(SELECT count(*) FROM cfurl_cache_blob_data) + (SELECT count(*) FROM cfurl_cache_receiver_data) "
            "AS allOthers FROM cfurl_cache_response A"));
        QVERIFY(rows);
        QSet<int> kept;
        int allOthers = 0;
        while (rows->next()) {
            // Every entry that is left keeps both of its other rows.
            QCOMPARE(rows->intForColumn("others"), 2);
            allOthers = rows->intForColumn("allOthers");
            // The entry's number, taken from its request key: ".../42.js" gives 42.
            kept.insert(rows->stringForColumn("request_key")
                            .section(QLatin1Char('/'), -1)
                            .section(QLatin1Char('.'), 0, 0)
                            .toInt());
        }
        // Two other rows per kept entry, and none belonging to a deleted entry. With no entries
        // left, both counts are zero.
        QCOMPARE(allOthers, 2 * int(kept.size()));
        // Each even entry's body file exists exactly when its entry was kept.
        for (int i = 0; i < int(kLargeCount); i += 2)
            QCOMPARE(
                QFile::exists(QDir(builder->fsCachedDataFolder()).filePath(QStringLiteral("F%1").arg(i))),
                kept.contains(i));
    }

private:
    // A cache of its own, large enough that a deletion on the main thread would stall it, listed and
    // all selected; none when it could not be made.
    std::unique_ptr<CacheDbBuilder> listLargeCacheAndSelectIt()
    {
        auto builder = makeApplicationCache(folder_->filePath(QStringLiteral("Large")),
                                            CacheDbLayout::ReceiverTableWithDataOnFS);
        std::vector<CacheDbEntry> entries(kLargeCount);
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].requestKey = QStringLiteral("https://large.example/%1.js").arg(i);
            entries[i].body = QByteArray("body");
            // Half the entries keep their bodies on disk, so the deletion also has files to
            // remove.
            entries[i].isDataOnFS = i % 2 == 0;
            entries[i].fsCachedDataName = "F" + QByteArray::number(qulonglong(i));
        }
        // Any shortfall, in the entries written, in the search or in the rows found, returns none,
        // which the caller's QVERIFY turns into a failure.
        if (builder->addEntries(entries).size() != kLargeCount)
            return nullptr;
        delegate_->refreshResults();
        if (!waitForSearch(*delegate_))
            return nullptr;
        IndexSet large;
        const auto &rows = delegate_->searchController().results()->arrangedObjects();
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row]->url().startsWith(QStringLiteral("https://large")))
                large.insert(qsizetype(row));
        if (large.size() != kLargeCount)
            return nullptr;
        delegate_->searchController().results()->setSelectionIndexes(large);
        // Lets the preview of the new selection settle before the deletion starts; its result is
        // not checked.
        waitForPreview(*delegate_);
        return builder;
    }

    // Large enough for a main-thread deletion to stall the window.
    static constexpr size_t kLargeCount = 3000;

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<MixedCache> cache_;
    std::shared_ptr<TessalyAppDelegate> delegate_;
};

TESSALY_GUI_TEST_MAIN(CommandsTest)
#include "gui_commands.moc"
