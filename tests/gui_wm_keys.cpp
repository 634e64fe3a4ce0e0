// The keyboard under a real X server and window manager: the application runs as a user starts it
// (its own process, the xcb platform, openbox managing its windows), and every key comes from
// xdotool. After an export, whatever started it and however long it ran, after the preview window
// and after the delete alert, the main window still takes Down, Ctrl+C and typing; Quit during an
// export ends the program cleanly. The clipboard, read with xclip, shows where the keys went.
//
// Without Xvfb, openbox, xdotool or xclip the program exits with kSkipped, which CTest reports as
// skipped.

#include "cachewriter/CacheDbBuilder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

using namespace tessaly::cachewriter;

namespace {

constexpr int kSkipped = 77;
const QStringList kTools = {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xdotool"),
                            QStringLiteral("xclip")};

QString entryUrl(int i)
{
    return QStringLiteral("https://example.org/keys/item-%1.txt").arg(i);
}

// Polls until done() holds or timeoutMs passed; true when it held.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// An X server with openbox on the first display number from 81 that is free; both stopped with the
// object.
class WindowManagedDisplay {
public:
    WindowManagedDisplay()
    {
        for (int number = 81; number < 120 && display_.isEmpty(); ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
                QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                continue;
            // -displayfd says on standard output when the server takes connections.
            server_.start(QStringLiteral("Xvfb"),
                          {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                           QStringLiteral("-displayfd"), QStringLiteral("1")});
            if (server_.waitForReadyRead(10000) && server_.state() == QProcess::Running)
                display_ = QStringLiteral(":%1").arg(number);
            else
                stop(server_);
        }
        if (display_.isEmpty())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        windowManager_.setProcessEnvironment(environment);
        windowManager_.setStandardOutputFile(QProcess::nullDevice());
        windowManager_.setStandardErrorFile(QProcess::nullDevice());
        windowManager_.start(QStringLiteral("openbox"), {});
        // The window manager answers for the desktops once it manages the screen.
        if (!windowManager_.waitForStarted() ||
            !waitFor(
                [this] { return run(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")}).ok; },
                10000))
            display_.clear();
    }
    ~WindowManagedDisplay()
    {
        stop(windowManager_);
        stop(server_);
    }

    bool isValid() const { return !display_.isEmpty(); }
    const QString &display() const { return display_; }

    struct Result {
        bool ok = false;
        QString output;
    };
    // A tool run on this display, at most timeoutMs long.
    Result run(const QString &program, const QStringList &arguments, int timeoutMs = 5000) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        tool.setProcessEnvironment(environment);
        tool.start(program, arguments);
        if (!tool.waitForFinished(timeoutMs)) {
            stop(tool);
            return {};
        }
        return {tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                QString::fromUtf8(tool.readAllStandardOutput()).trimmed()};
    }

private:
    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QProcess server_;
    QProcess windowManager_;
    QString display_;
};

// A home folder holding a Cache.db of count entries with inline bodies; entry i is newer than
// entry i + 1, so that it is row i of the list as it opens (newest first).
struct CacheHome {
    explicit CacheHome(int count)
    {
        CacheDbBuilder builder(home.filePath(QStringLiteral("Library/Caches/com.apple.Safari")),
                               CacheDbLayout::ReceiverTable);
        valid = builder.isValid();
        std::vector<CacheDbEntry> entries;
        const QDateTime newest(QDate(2024, 6, 1), QTime(12, 0));
        for (int i = 0; i < count; ++i) {
            CacheDbEntry entry;
            entry.requestKey = entryUrl(i);
            entry.timeStamp = newest.addSecs(-i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            entry.headers = {{QStringLiteral("Content-Type"), QStringLiteral("text/plain")}};
            entry.body = QByteArray("body of item ") + QByteArray::number(i);
            entries.push_back(std::move(entry));
        }
        valid = valid && builder.addEntries(entries).size() == entries.size();
    }

    QString downloads() const { return home.filePath(QStringLiteral("Downloads")); }
    // The files exported so far, in Downloads and its export folders.
    int exportedFiles() const
    {
        int files = 0;
        for (QDirIterator it(downloads(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++files;
        return files;
    }
    QStringList crashReports() const
    {
        QStringList reports;
        QDirIterator files(data.path(), {QStringLiteral("crash-reports.jsonl")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.size() > 0)
                reports << QString::fromUtf8(file.readAll());
        }
        return reports;
    }

    QTemporaryDir home;
    QTemporaryDir data;
    bool valid = false;
};

} // namespace

class WindowManagerKeysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        display_ = std::make_unique<WindowManagedDisplay>();
        QVERIFY2(display_->isValid(), "no X server with a window manager could be started");
        QVERIFY(small_.valid);
    }
    void init() { QVERIFY(launch(small_)); }
    void cleanup()
    {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(3000);
        }
    }
    void cleanupTestCase() { display_.reset(); }

    // The sheet of an export started from the keyboard shows while the shortcut is still held, and
    // the window manager hands it the focus whenever it gets to it, also after a short export hid
    // it. Each hold time below met that race on a build that left the keys with the hidden sheet.
    void keysReachTheWindowAfterEachExport()
    {
        int row = 0;
        int exported = 0;
        for (const int holdMs : {50, 150, 300, 20}) {
            QVERIFY(keysReachRow(row));
            exportByHeldShortcut(holdMs);
            QVERIFY2(waitFor([&] { return small_.exportedFiles() == exported + 1; }, 5000),
                     "the selected item was not exported");
            ++exported;
            QVERIFY(waitForNoSheet());
            key(QStringLiteral("Down"));
            ++row;
            QVERIFY2(keysReachRow(row),
                     qPrintable(QStringLiteral("Down and Ctrl+C after an export held %1 ms "
                                               "did not reach the window")
                                    .arg(holdMs)));
        }

        // Many items, from the keyboard and from the File menu.
        key(QStringLiteral("ctrl+a"));
        exportByHeldShortcut(100);
        QVERIFY(waitFor([&] { return small_.exportedFiles() == exported + kSmallCount; }, 10000));
        exported += kSmallCount;
        QVERIFY(waitForNoSheet());
        key(QStringLiteral("Down"));
        ++row;
        QVERIFY2(keysReachRow(row),
                 "Down and Ctrl+C after the export of every item did not reach the window");

        key(QStringLiteral("alt+f"));
        key(QStringLiteral("e"));
        QVERIFY2(waitFor([&] { return small_.exportedFiles() == exported + 1; }, 5000),
                 "the File menu's export did not export the item");
        ++exported;
        QVERIFY(waitForNoSheet());
        key(QStringLiteral("Down"));
        ++row;
        QVERIFY2(keysReachRow(row), "Down and Ctrl+C after the File menu's export did not reach the window");

        // The context menu of the first row: its export, then Down from there.
        click(3);
        key(QStringLiteral("e"));
        QVERIFY2(waitFor([&] { return small_.exportedFiles() == exported + 1; }, 5000),
                 "the context menu's export did not export the item");
        QVERIFY(waitForNoSheet());
        key(QStringLiteral("Down"));
        QVERIFY2(keysReachRow(1), "Down and Ctrl+C after the context menu's export did not reach the window");

        // Typing reaches the search field: the text typed is what its copy puts on the clipboard.
        key(QStringLiteral("ctrl+f"));
        QVERIFY(
            display_->run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("item-4")}).ok);
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("ctrl+c"));
        QVERIFY2(waitForClipboard(QStringLiteral("item-4")), "typing did not reach the search field");
    }

    // The preview window and the delete alert, each opened and closed by keys, leave the keys with
    // the main window.
    void previewWindowAndDeleteAlertByKeys()
    {
        QVERIFY(keysReachRow(0));
        const int windows = visibleWindows();

        key(QStringLiteral("space"));
        QVERIFY2(waitFor([&] { return visibleWindows() == windows + 1; }, 5000), "no preview window opened");
        key(QStringLiteral("space"));
        QVERIFY2(waitFor([&] { return visibleWindows() == windows; }, 5000),
                 "the preview window stayed open");
        key(QStringLiteral("Down"));
        QVERIFY2(keysReachRow(1), "the keys did not come back from the preview window");

        key(QStringLiteral("Delete"));
        QVERIFY2(waitFor([&] { return visibleWindows() == windows + 1; }, 5000), "no delete alert opened");
        key(QStringLiteral("Escape"));
        QVERIFY2(waitFor([&] { return visibleWindows() == windows; }, 5000), "the delete alert stayed open");
        key(QStringLiteral("Down"));
        QVERIFY2(keysReachRow(2), "the keys did not come back from the delete alert");
        QCOMPARE(app_.state(), QProcess::Running);
    }

    // Ctrl+Q while the export sheet is up cancels the export and quits: status 0, no crash report,
    // within the hang guard.
    void quitDuringAnExport()
    {
        CacheHome large(kLargeCount);
        QVERIFY(large.valid);
        cleanup();
        QVERIFY(launch(large));
        QVERIFY(keysReachRow(0));
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("ctrl+e"));
        QVERIFY2(
            display_
                ->run(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), QStringLiteral("^Exporting$")},
                      10000)
                .ok,
            "the export sheet did not show");
        key(QStringLiteral("ctrl+q"));
        QVERIFY2(app_.waitForFinished(5000), "Ctrl+Q during an export did not end the application");
        QCOMPARE(app_.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app_.exitCode(), 0);
        QVERIFY2(large.exportedFiles() < kLargeCount, "the export was carried to its end");
        const QStringList reports = large.crashReports();
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QLatin1Char('\n'))));
    }

    // Quit with an alert open over the window: status 0 and no crash report.
    void quitWithAnAlertOpen_data()
    {
        QTest::addColumn<bool>("brokenDatabase");
        QTest::addRow("delete alert") << false;
        QTest::addRow("database error alert") << true;
    }
    void quitWithAnAlertOpen()
    {
        QFETCH(bool, brokenDatabase);
        const int windows = visibleWindows();
        CacheHome broken(0);
        if (brokenDatabase) {
            QFile database(broken.home.filePath(QStringLiteral("Library/Caches/com.apple.Safari/Cache.db")));
            QVERIFY(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
            database.write(QByteArray(4096, 'x'));
            database.close();
            cleanup();
            QVERIFY(launch(broken, false));
        } else {
            QVERIFY(keysReachRow(0));
            key(QStringLiteral("Delete"));
        }
        QVERIFY2(waitFor([&] { return visibleWindows() == windows + 1; }, 10000), "no alert opened");
        key(QStringLiteral("ctrl+q"));
        QVERIFY2(app_.waitForFinished(5000), "Ctrl+Q with an alert open did not end the application");
        QCOMPARE(app_.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app_.exitCode(), 0);
        const QStringList reports = (brokenDatabase ? broken : small_).crashReports();
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QLatin1Char('\n'))));
    }

private:
    static constexpr int kSmallCount = 40;
    static constexpr int kLargeCount = 60000;

    // Starts the application on cache and, with listed, waits until its list shows and the first row
    // is clicked.
    bool launch(const CacheHome &cache, bool listed = true)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_->display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), cache.home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), cache.data.path());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache.data.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), cache.data.filePath(QStringLiteral("config")));
        environment.remove(QStringLiteral("TMPDIR"));
        app_.setProcessEnvironment(environment);
        app_.setStandardOutputFile(QProcess::nullDevice());
        app_.setStandardErrorFile(QProcess::nullDevice());
        app_.start(QStringLiteral(TESSALY_APPLICATION), {});
        if (!app_.waitForStarted())
            return false;
        // A search that walks the windows of an application just killed can meet one as it goes (an X
        // error ends xdotool at once): it is asked again until the window shows.
        const bool shown = waitFor(
            [this] {
                const auto found = display_->run(QStringLiteral("xdotool"),
                                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--name"), QStringLiteral("^Tessaly$")});
                window_ = found.output.section(QLatin1Char('\n'), 0, 0);
                return found.ok && !window_.isEmpty();
            },
            15000);
        if (!shown)
            return false;
        if (!listed)
            return true;
        // The first row, clicked once the list shows it: the click lands on the table's first row.
        return waitFor(
            [this] {
                click(1);
                key(QStringLiteral("ctrl+c"));
                return waitForClipboard(entryUrl(0), 500);
            },
            20000);
    }

    // A click of button on the table's first row.
    void click(int button) const
    {
        display_->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                                  window_, QStringLiteral("300"), QStringLiteral("90"),
                                                  QStringLiteral("click"), QString::number(button)});
    }

    void key(const QString &keys) const
    {
        QVERIFY(display_->run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}).ok);
    }

    // Ctrl+E pressed as a person does: the keys are still down while the sheet maps.
    void exportByHeldShortcut(int holdMs) const
    {
        display_->run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl"),
                                                  QStringLiteral("keydown"), QStringLiteral("e")});
        QThread::msleep(holdMs);
        display_->run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("e"),
                                                  QStringLiteral("keyup"), QStringLiteral("ctrl")});
    }

    bool waitForClipboard(const QString &expected, int timeoutMs = 3000) const
    {
        return waitFor(
            [&] {
                return display_
                           ->run(QStringLiteral("xclip"),
                                 {QStringLiteral("-o"), QStringLiteral("-selection"),
                                  QStringLiteral("clipboard")},
                                 1000)
                           .output == expected;
            },
            timeoutMs);
    }

    // Ctrl+C puts the URL of row (alone selected) on the clipboard: the keys reach the table.
    bool keysReachRow(int row) const
    {
        key(QStringLiteral("ctrl+c"));
        return waitForClipboard(entryUrl(row));
    }

    bool waitForNoSheet() const
    {
        return waitFor(
            [this] {
                return !display_
                            ->run(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"), QStringLiteral("^Exporting$")})
                            .ok;
            },
            5000);
    }

    // The application's visible top-level windows.
    int visibleWindows() const
    {
        const auto found = display_->run(QStringLiteral("xdotool"),
                                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--pid"), QString::number(app_.processId())});
        return found.ok ? int(found.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) : 0;
    }

    std::unique_ptr<WindowManagedDisplay> display_;
    CacheHome small_{kSmallCount};
    QProcess app_;
    QString window_;
};

int main(int argc, char **argv)
{
    for (const QString &tool : kTools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            std::fprintf(stderr, "skipped: %s is not installed\n", qPrintable(tool));
            return kSkipped;
        }
    }
    QCoreApplication app(argc, argv);
    WindowManagerKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "gui_wm_keys.moc"
