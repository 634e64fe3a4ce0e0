// Quitting while a search and a listing run: the application ends with status 0 and leaves no crash
// report, whether the user quits with Ctrl+Q or closes the window, right at the start of the run
// or once results are shown. Each quit happens in a process of its own, which runs the real main
// loop from start to end on a large cache.

#include "cachewriter/CacheDbBuilder.h"
#include "cachewriter/WebKitRecordBuilder.h"
#include "support/AppTestSupport.h"

#include "platform/OperationQueue.h"
#include "ui/ResultListController.h"

#include <QDirIterator>
#include <QProcess>
#include <QTimer>

#include <cstdio>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

// Switch that main looks for as argv[1] to run runChild instead of the tests. The parent passes it
// followed by the moment and the way, so the child always gets exactly four arguments.
const char kChildFlag[] = "--quit-while-searching";

// When the quit comes.
enum class Moment { RunQueued, ResultsShown };
// How it comes.
enum class Way { Shortcut, CloseWindow };

// The child: the application exactly as main.cpp runs it, with a watcher that quits at the moment
// asked for and says on standard output how far the search was.
int runChild(int argc, char **argv)
{
    // argv[2] and argv[3] hold the enum values as decimal text written by the parent, for example
    // "1" for Moment::ResultsShown. main has already checked argc == 4, so both arguments are
    // present.
    const auto moment = Moment(QByteArray(argv[2]).toInt());
    const auto way = Way(QByteArray(argv[3]).toInt());
    // The lambda builds the interface and hands the delegate back to applicationMain, which
    // otherwise runs as main.cpp does.
    return applicationMain(argc, argv, [moment, way] {
        const std::shared_ptr<TessalyAppDelegate> delegate = loadMainInterface();
        // Because the timer is parented to the window, Qt deletes it with the window. start(1)
        // below makes it poll the search controller about once a millisecond from the event loop.
        auto *watcher = new QTimer(delegate->window());
        QObject::connect(watcher, &QTimer::timeout, watcher, [target = delegate.get(), watcher, moment, way] {
            const int running = target->searchController().operations()->operationCount();
            const size_t shown = target->searchController().results()->arrangedObjects().size();
            // The run has already ended: a search was started (id above 0) and nothing is queued
            // any more, so the wanted moment was missed.
            const bool searched = target->searchController().searchId() > 0 && running == 0;
            // Operations are still queued, and for ResultsShown at least one row is also listed.
            // For example, running=2 shown=0 counts for RunQueued but not yet for ResultsShown.
            const bool reached = running > 0 && (moment == Moment::RunQueued || shown > 0);
            // The watcher keeps polling until the moment is reached or the run is over. In the
            // second case the quit still goes out, and the parent then fails on the printed
            // running=0.
            if (!reached && !searched)
                return;
            // Stopping the timer first means the quit is sent only once, even if the loop fires
            // the timer again before the application ends.
            watcher->stop();
            // The parent reads this single line from standard output. The flush writes it out
            // before the quit can end the process.
            std::printf("running=%d shown=%zu\n", running, shown);
            std::fflush(stdout);
            if (way == Way::Shortcut)
                QTest::keyClick(target->window(), Qt::Key_Q, Qt::ControlModifier);
            else
                target->window()->close();
        });
        watcher->start(1);
        return delegate;
    });
}

// The crash reports under a data folder, with what they hold.
QStringList crashReports(const QString &dataHome)
{
    // Each entry is the report's path followed by its whole text, so a failed check prints what
    // the reports say.
    QStringList reports;
    // Looks at every folder below dataHome for files named exactly crash-reports.jsonl.
    QDirIterator files(dataHome, {QStringLiteral("crash-reports.jsonl")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be opened, or that is empty, does not count as a report.
        if (file.open(QIODevice::ReadOnly) && file.size() > 0)
            reports << file.fileName() + QStringLiteral(": ") + QString::fromUtf8(file.readAll());
    }
    return reports;
}

// Returns true when the first events.jsonl found below dataHome has any content. Only that first
// match is examined.
bool anyEvents(const QString &dataHome)
{
    QDirIterator files(dataHome, {QStringLiteral("events.jsonl")}, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() && QFileInfo(files.next()).size() > 0;
}

} // namespace

// Registering the enums lets them serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Way)

class QuitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Enough of both kinds that the search of Cache.db and the WebKit listing both take a while.
        const QString safari = home_.filePath(QStringLiteral("Library/Caches/com.apple.Safari"));
        // The cache is written under home_, which each child gets as HOME, so the child finds it
        // at its usual place under Library/Caches.
        CacheDbBuilder builder(safari, CacheDbLayout::ReceiverTableWithDataOnFS);
        QVERIFY2(builder.isValid(), qPrintable(builder.errorString()));
        std::vector<CacheDbEntry> entries;
        // 20000 entries with distinct request keys, stamped one second apart starting at
        // 2024-01-01 00:00:00.
        for (int i = 0; i < 20000; ++i) {
            CacheDbEntry entry;
            entry.requestKey = QStringLiteral("https://example.org/page-%1/style.css").arg(i);
            entry.timeStamp = QDateTime(QDate(2024, 1, 1), QTime(0, 0))
                                  .addSecs(i)
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            entry.headers = {{QStringLiteral("Content-Type"), QStringLiteral("text/css")}};
            entry.body = QByteArray("body");
            entries.push_back(std::move(entry));
        }
        // addEntries must return one result per entry, meaning none was refused.
        QCOMPARE(builder.addEntries(entries).size(), entries.size());
        WebKitCacheWriter writer(safari, QStringLiteral("Version 16"));
        for (int i = 0; i < 6000; ++i) {
            WebKitRecordBuilder record;
            record.setVersion(16)
                .setUrl(QStringLiteral("https://example.net/%1/image.png").arg(i))
                .setMimeType(QStringLiteral("image/png"));
            // An empty record path means the writer did not store the record.
            QVERIFY(!writer.addRecord(record).recordPath.isEmpty());
        }
    }

    // Builds twelve rows: each of the four moment and way pairs three times, giving a quit that
    // only sometimes crashes more chances to do so.
    void quitsCleanlyWhileSearching_data()
    {
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<Way>("way");
        // round only keeps the row names distinct; the test function never fetches it.
        QTest::addColumn<int>("round");
        for (int round = 1; round <= 3; ++round) {
            QTest::addRow("Ctrl+Q at the start, round %d", round)
                << Moment::RunQueued << Way::Shortcut << round;
            QTest::addRow("Ctrl+Q with results shown, round %d", round)
                << Moment::ResultsShown << Way::Shortcut << round;
            QTest::addRow("window closed at the start, round %d", round)
                << Moment::RunQueued << Way::CloseWindow << round;
            QTest::addRow("window closed with results shown, round %d", round)
                << Moment::ResultsShown << Way::CloseWindow << round;
        }
    }

    void quitsCleanlyWhileSearching()
    {
        QFETCH(Moment, moment);
        QFETCH(Way, way);
        // Each row gets a fresh data folder, so events and crash reports of one child never count
        // for another.
        QTemporaryDir dataHome;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Every child shares the single large cache built in initTestCase.
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), dataHome.filePath(QStringLiteral("cache")));
        // The offscreen platform lets the child run its window without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(environment);
        // The child's standard error appears in the test log, while its standard output stays
        // readable here.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs this same test binary with kChildFlag, so its main takes the runChild path.
        child.start(
            QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(kChildFlag), QString::number(int(moment)), QString::number(int(way))});
        QVERIFY(child.waitForStarted());
        // Waits at most two minutes. A child that has not ended is killed, so the test cannot wait
        // forever and the next check fails.
        const bool ended = child.waitForFinished(120000);
        if (!ended)
            child.kill();
        QVERIFY2(ended, "the application did not end after the quit");
        const QString said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        qInfo("%s", qPrintable(said));

        // NormalExit rules out the child having ended by a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(said.startsWith(QStringLiteral("running=")), qPrintable("no quit was sent: " + said));
        // running=0 means the quit came after the search had ended, so the row would show nothing
        // about quitting mid-search.
        QVERIFY2(!said.startsWith(QStringLiteral("running=0")), qPrintable("the search had ended: " + said));
        // Requires some recorded events, because with no reporter running an empty crash-report
        // list would prove nothing.
        QVERIFY2(anyEvents(dataHome.path()),
                 "the usage client, and with it the crash reporter, did not start");
        const QStringList reports = crashReports(dataHome.path());
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QLatin1Char('\n'))));
    }

private:
    // Fake home holding the cache for all rows; it is removed when the test object is destroyed.
    QTemporaryDir home_;
};

int main(int argc, char **argv)
{
    // With exactly this argument shape the process is a child: it runs the application and never
    // the tests.
    if (argc == 4 && qstrcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    usePrivateHome();
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication app(argc, argv);
    QuitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "gui_quit.moc"
