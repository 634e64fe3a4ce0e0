// Export of single items: the free names in the destination, the operation itself and the notices
// that announce its files.
#include "support/BodyItem.h"
#include "support/DownloadNotices.h"
#include "support/TestFiles.h"

#include "operations/ExportNaming.h"
#include "operations/ExportOperation.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// The file is created empty, or emptied if it exists. A failed ASSERT inside a void helper returns
// only from the helper, so the test goes on and reports the failure.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Either callback fails the test, so any export that tries to show an alert or report progress is
// caught.
class ExportDelegate : public ExportOperationDelegate {
public:
    void showDatabaseError(qint32) override { ADD_FAILURE() << "an export shows no alert"; }
    void updateProgress() override { ADD_FAILURE() << "an export operation reports no progress"; }
};

} // namespace

TEST(ExportNaming, FileNamesTakeTheFirstFreeNumberedVariant)
{
    struct Case {
        QString name;
        QStringList present;
        QString expected;
    };
    // Numbers are tried from 1 upward and the first free one wins, not one past the highest:
    // beside photo.jpg and photo-2.jpg the answer is photo-1.jpg. The number goes before the last
    // dot only, so archive.tar.gz becomes archive.tar-1.gz.
    const Case cases[] = {
        {"photo.jpg", {}, "photo.jpg"},
        {"photo.jpg", {"photo.jpg"}, "photo-1.jpg"},
        {"photo.jpg", {"photo.jpg", "photo-1.jpg"}, "photo-2.jpg"},
        {"photo.jpg", {"photo.jpg", "photo-2.jpg"}, "photo-1.jpg"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar-1.gz"},
        {"Untitled", {"Untitled", "Untitled-1"}, "Untitled-2"},
        // A leading or trailing dot makes no extension.
        {".htaccess", {".htaccess"}, ".htaccess-1"},
        {"name.", {"name."}, "name.-1"},
        // Texts that look like format placeholders are kept as they are.
        {"%1 %2.txt", {"%1 %2.txt"}, "%1 %2-1.txt"},
        // Names that mean more than themselves to QDir or a shell stay plain names in the folder.
        {":evil.txt", {}, ":evil.txt"},
        {":evil.txt", {":evil.txt"}, ":evil-1.txt"},
        {":", {":"}, ":-1"},
        {"~", {}, "~"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name.toStdString() + " beside " + test.present.join(", ").toStdString());
        // A fresh folder for each case keeps one case's files from taking names in the next.
        QTemporaryDir folder;
        // Plain joins: QTemporaryDir::filePath() refuses a name starting with ":".
        const auto in = [&folder](const QString &name) { return folder.path() + QLatin1Char('/') + name; };
        for (const QString &name : test.present)
            touch(in(name));
        EXPECT_EQ(ExportNaming::freeFilePath(folder.path(), test.name), in(test.expected));
    }
}

TEST(ExportNaming, FoldersFillTheFirstGapAndEveryKindOfEntryIsTaken)
{
    struct Case {
        QStringList present;
        QString expected;
    };
    // The bare name is tried before any number, so a lone Tessaly-1 still leaves Tessaly free.
    const Case cases[] = {
        {{}, "Tessaly"},
        {{"Tessaly", "Tessaly-1"}, "Tessaly-2"},
        {{"Tessaly", "Tessaly-2"}, "Tessaly-1"},
        {{"Tessaly-1"}, "Tessaly"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.present.join(", ").toStdString());
        QTemporaryDir downloads;
        for (const QString &name : test.present)
            ASSERT_TRUE(QDir(downloads.path()).mkdir(name));
        EXPECT_EQ(ExportNaming::freeFolderPath(downloads.path()), downloads.filePath(test.expected));
    }

    // A file and a dangling link take a name as a folder does: nothing is written through a link.
    QTemporaryDir downloads;
    touch(downloads.filePath(QStringLiteral("Tessaly")));
    // The link points at a path that does not exist, so the name must count as taken even though
    // nothing is found by following the link.
    ASSERT_TRUE(QFile::link(downloads.filePath(QStringLiteral("nowhere")), downloads.filePath("Tessaly-1")));
    EXPECT_EQ(ExportNaming::freeFolderPath(downloads.path()),
              downloads.filePath(QStringLiteral("Tessaly-2")));
    // File naming sees the same link as taken, so the file gets a number of its own: Tessaly-1
    // becomes Tessaly-1-1.
    EXPECT_EQ(ExportNaming::freeFilePath(downloads.path(), QStringLiteral("Tessaly-1")),
              downloads.filePath(QStringLiteral("Tessaly-1-1")));
}

TEST(ExportNaming, OneExportGoesOnAfterTheVariantsItWroteAndStillFillsOlderGaps)
{
    QTemporaryDir folder;
    const auto in = [&folder](const QString &name) { return folder.path() + QLatin1Char('/') + name; };
    touch(in(QStringLiteral("a.txt")));
    touch(in(QStringLiteral("a-2.txt")));
    // ExportNames keeps a separate count for each name within one export, and variant is passed by
    // reference to each call.
    ExportNames names;
    quint64 variant = 0;
    // The gap before the export's first file is filled, as a search from the start fills it.
    QString path = names.freeFilePath(folder.path(), QStringLiteral("a.txt"), variant);
    EXPECT_EQ(path, in(QStringLiteral("a-1.txt")));
    // Not written: the same name is answered again.
    EXPECT_EQ(names.freeFilePath(folder.path(), QStringLiteral("a.txt"), variant), path);
    touch(path);
    // Once the write is recorded, the next answer for a.txt starts past a-1 and skips the existing
    // a-2, giving a-3.
    names.wrote(QStringLiteral("a.txt"), variant);
    EXPECT_EQ(names.freeFilePath(folder.path(), QStringLiteral("a.txt"), variant),
              in(QStringLiteral("a-3.txt")));
    // Each name has its own count.
    EXPECT_EQ(names.freeFilePath(folder.path(), QStringLiteral("b.txt"), variant),
              in(QStringLiteral("b.txt")));
    // None of the calls changed the caller's variant, which is still 0.
    EXPECT_EQ(variant, 0u);
}

TEST(ExportOperation, WritesTheBodyUnderAFreeNameAndAnnouncesOnlyWhatWasWritten)
{
    QTemporaryDir downloads;
    const QString folder = downloads.filePath(QStringLiteral("Tessaly/gone/again"));
    DownloadNotices notices;
    const auto delegate = std::make_shared<ExportDelegate>();
    OperationQueue queue;
    // The test relies on one export at a time in the order added: the first a.txt takes the plain
    // name, and the second finds it taken and gets a-1.txt.
    queue.setMaxConcurrentOperationCount(1);
    const auto first = BodyItem::make(QStringLiteral("a.txt"), "first body");
    const auto second = BodyItem::make(QStringLiteral("a.txt"), "second body");
    // An empty body makes this export fail, so b.txt must not appear and must not be announced.
    const auto failing = BodyItem::make(QStringLiteral("b.txt"), QByteArray());
    for (const auto &item : {first, failing, second})
        queue.addOperation(std::make_shared<ExportOperation>(ExportContext{delegate, item, folder}));
    queue.waitUntilAllOperationsAreFinished();

    // The folder, gone or never made, is made with the folders above it.
    EXPECT_EQ(fileContents(QDir(folder).filePath(QStringLiteral("a.txt"))), QByteArray("first body"));
    EXPECT_EQ(fileContents(QDir(folder).filePath(QStringLiteral("a-1.txt"))), QByteArray("second body"));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("b.txt"))));
    // Only the two files actually written are announced, in the order they were written.
    EXPECT_EQ(notices.paths(), QStringList({QDir(folder).filePath(QStringLiteral("a.txt")),
                                            QDir(folder).filePath(QStringLiteral("a-1.txt"))}));
}

TEST(ExportOperation, ACancelledOperationWritesNothingAndTheTargetIsHeldWeakly)
{
    QTemporaryDir downloads;
    DownloadNotices notices;
    auto delegate = std::make_shared<ExportDelegate>();
    const auto item = BodyItem::make(QStringLiteral("a.txt"), "body");
    ExportOperation operation(ExportContext{delegate, item, downloads.path()});
    // Cancelled before main runs: nothing is written and no folder is made, so the download folder
    // stays empty.
    operation.cancel();
    operation.main();
    EXPECT_TRUE(QDir(downloads.path()).isEmpty());
    EXPECT_TRUE(notices.paths().isEmpty());

    // A running export must not keep the controller alive past a quit.
    const std::weak_ptr<ExportOperationDelegate> watched = delegate;
    // The operation is still alive here, so the delegate expiring shows that the test's pointer
    // was the only strong one and the operation holds it weakly.
    delegate.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(NotificationCenter, DeliversByNameUntilTheObservationEnds)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QStringList seen;
    auto observation =
        center.addObserver(QStringLiteral("one"), [&](const QString &name, const QString &object) {
            seen << name + QLatin1Char(':') + object;
        });
    center.post(QStringLiteral("one"), QStringLiteral("/a"));
    center.post(QStringLiteral("other"), QStringLiteral("/b"));
    // A moved registration is the same registration.
    NotificationCenter::Observation moved = std::move(observation);
    // The moved-from handle is inactive, yet /c is still delivered through the moved one.
    EXPECT_FALSE(observation.isActive());
    center.post(QStringLiteral("one"), QStringLiteral("/c"));
    moved.remove();
    // Removing twice is harmless; the second call does nothing.
    moved.remove();
    // Not delivered, just as /b under another name was not, so only /a and /c are seen.
    center.post(QStringLiteral("one"), QStringLiteral("/d"));
    EXPECT_EQ(seen, QStringList({"one:/a", "one:/c"}));
}

TEST(NotificationCenter, AnObserverMayEndItsOwnObservationAndRemovalWaitsForARunningCall)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    int calls = 0;
    NotificationCenter::Observation self;
    // The observer ends its own observation from inside its call, so the second post finds no
    // observer and calls stays at 1.
    self = center.addObserver(QStringLiteral("once"), [&](const QString &, const QString &) {
        ++calls;
        self.remove();
    });
    center.post(QStringLiteral("once"), {});
    center.post(QStringLiteral("once"), {});
    EXPECT_EQ(calls, 1);

    std::atomic<bool> inCall{false}, callEnded{false};
    auto slow = center.addObserver(QStringLiteral("slow"), [&](const QString &, const QString &) {
        inCall = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        callEnded = true;
    });
    // Another thread posts, and this thread waits until the call has started; remove must then
    // block until the 100 ms call ends, so callEnded is already true when it returns.
    std::thread poster([&] { center.post(QStringLiteral("slow"), {}); });
    while (!inCall)
        std::this_thread::yield();
    slow.remove();
    EXPECT_TRUE(callEnded);
    poster.join();
}
