#pragma once

// Helpers of the window tests: a private home folder, the launched main interface, the open alert
// and the recorded usage events.

#include "app/MainInterface.h"
#include "app/TessalyAppDelegate.h"
#include "operations/ListingOperation.h"
#include "platform/Analytics.h"
#include "platform/widgets/ApplicationMain.h"
#include "ui/ResultListController.h"
#include "support/EventLoop.h"
#include "support/PrivateHome.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

namespace tessaly::test {

// Loads the main interface and lets the main loop finish launching, as the application does.
inline std::shared_ptr<TessalyAppDelegate> launchApplication()
{
    auto delegate = loadMainInterface();
    finishLaunching(delegate);
    return delegate;
}

// Runs the loop until every batch handed to the delegate is in the results.
inline bool waitForResults(const TessalyAppDelegate &delegate)
{
    return processEventsUntil([&] { return !delegate.searchController().resultFeed().hasPendingObjects(); });
}

// Runs the loop until no search operation is left and their last posts have reached the results.
inline bool waitForSearch(const TessalyAppDelegate &delegate)
{
    const bool idle =
        processEventsUntil([&] { return delegate.searchController().operations()->operationCount() == 0; });
    drainMainQueue();
    return waitForResults(delegate) && idle;
}

// Launches on the cache the test has made and waits until the first search has listed it; none when
// that search does not end.
inline std::shared_ptr<TessalyAppDelegate> launchAndList()
{
    ListingOperation::resetClassValuesForTesting();
    auto delegate = launchApplication();
    if (!processEventsUntil([&] { return delegate->searchController().searchId() == 1; }) ||
        !waitForSearch(*delegate))
        return nullptr;
    return delegate;
}

// The window's result table.
inline QTableView *resultTable(const TessalyAppDelegate &delegate)
{
    return delegate.window()->findChild<QTableView *>(QStringLiteral("tableView"));
}

// The alert open on the window, if any.
inline QMessageBox *openAlert(const TessalyAppDelegate &delegate)
{
    for (QMessageBox *box : delegate.window()->findChildren<QMessageBox *>())
        if (box->isVisible())
            return box;
    return nullptr;
}

inline QMessageBox *waitForAlert(const TessalyAppDelegate &delegate)
{
    processEventsUntil([&] { return openAlert(delegate) != nullptr; }, 5000);
    return openAlert(delegate);
}

// Clicks the alert's button with that title and lets the sheet go.
inline bool answerAlert(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title) {
            QTest::mouseClick(button, Qt::LeftButton);
            drainMainQueue();
            return true;
        }
    }
    return false;
}

inline QStringList buttonTitles(const QMessageBox *box)
{
    QStringList titles;
    for (const QAbstractButton *button : box->buttons())
        titles << button->text();
    return titles;
}

// Runs the loop until the side preview has no operation left and its pictures have arrived.
inline bool waitForPreview(const TessalyAppDelegate &delegate)
{
    const OperationQueue *queue = delegate.sidePreviewController().queue().get();
    const bool idle = !queue || processEventsUntil([&] { return queue->operationCount() == 0; });
    drainMainQueue();
    return idle;
}

// Selects the shown items with these URLs, as a click in the table would, and lets the side preview
// of the selection finish, so that its work (and its log lines) are over before the test goes on.
inline void selectUrls(const TessalyAppDelegate &delegate, const QStringList &urls)
{
    IndexSet indexes;
    const auto &shown = delegate.searchController().results()->arrangedObjects();
    for (size_t i = 0; i < shown.size(); ++i)
        if (urls.contains(shown[i]->url()))
            indexes.insert(qsizetype(i));
    delegate.searchController().results()->setSelectionIndexes(indexes);
    waitForPreview(delegate);
}

inline QStringList urlsOf(const std::vector<CacheItemPtr> &items)
{
    QStringList urls;
    for (const CacheItemPtr &item : items)
        urls << item->url();
    return urls;
}

// The recorded usage events, oldest first.
inline QList<QJsonObject> recordedEvents(const QString &name)
{
    QList<QJsonObject> events;
    QFile file(Analytics::eventsPath());
    if (!file.open(QIODevice::ReadOnly))
        return events;
    while (!file.atEnd()) {
        const QJsonObject event = QJsonDocument::fromJson(file.readLine()).object();
        if (event.value(QStringLiteral("event")).toString() == name)
            events << event;
    }
    return events;
}

// What the application object of a window test or benchmark needs before it is made: a private home
// folder and the application's name.
inline void prepareWindowApplication()
{
    usePrivateHome();
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
}

// Runs a QtTest object with its application in a private home folder.
template <class TestObject> int runGuiTest(int argc, char **argv)
{
    prepareWindowApplication();
    QApplication app(argc, argv);
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace tessaly::test

// A QtTest main whose application runs in a private home folder.
#define TESSALY_GUI_TEST_MAIN(TestObject)                                                                    \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        return tessaly::test::runGuiTest<TestObject>(argc, argv);                                            \
    }
