// The application's private temporary folders and the items' preview files with their locks.
#include "cache/DatabaseSession.h"
#include "cache/PreviewLock.h"
#include "platform/TemporaryFolder.h"
#include "support/EventLoop.h"
#include "support/ItemsWithBodies.h"
#include "support/MainThreadStalls.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnvironment {
public:
    // The old value and whether the variable was set are recorded before anything changes, so the
    // destructor can restore either state. A null QString unsets the variable. An empty but
    // non-null one, such as QStringLiteral(""), sets it to the empty string.
    ScopedEnvironment(const char *name, const QString &value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    // The saved bytes go back only if the variable existed before. Otherwise it is removed, so an
    // absent variable is not turned into an empty one.
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // The pointer is stored as given, not copied, so the name must outlive this object; the tests
    // pass string literals.
    const char *name_;
    QByteArray old_;
    // This tells an absent variable from one set to the empty string, since old_ is an empty array
    // in both cases.
    bool had_;
};

// The mask keeps the permission bits plus setuid, setgid and sticky and drops the file-type bits
// of st_mode, so a private folder compares equal to 0700.
int modeOf(const QString &path)
{
    return int(statOf(path).st_mode & 07777);
}

} // namespace

// The cases trace the fallbacks. A set TMPDIR wins over XDG_CACHE_HOME, and a trailing slash is
// dropped. An unset TMPDIR falls back to XDG_CACHE_HOME. An empty TMPDIR with XDG_CACHE_HOME unset
// falls back to .cache in the home folder. In every case the application folder and its subfolder
// must come out with mode 0700.
TEST(TemporaryFolder, UserFolderFollowsTmpdirThenTheCacheFolder)
{
    QTemporaryDir dir;
    // Neither path is created here, so the mode checks below also require applicationFolder to
    // make the missing parents.
    const QString tmp = dir.filePath(QStringLiteral("tmp")), cache = dir.filePath(QStringLiteral("cache"));
    const struct {
        QString tmpdir, xdgCache, expected;
    } cases[] = {
        {tmp, cache, tmp},
        {tmp + QStringLiteral("/"), QString(), tmp},
        {QString(), cache, cache},
        {QStringLiteral(""), QString(), QDir::homePath() + QStringLiteral("/.cache")},
    };
    for (const auto &c : cases) {
        // Both variables are set anew for each case and restored at the end of the iteration, so
        // one case cannot leak into the next.
        ScopedEnvironment tmpdir("TMPDIR", c.tmpdir), xdg("XDG_CACHE_HOME", c.xdgCache);
        EXPECT_EQ(TemporaryFolder::userTemporaryFolder(), c.expected);
        const QString app = TemporaryFolder::applicationFolder();
        EXPECT_EQ(app, c.expected + QStringLiteral("/com.tolm.tessaly"));
        EXPECT_EQ(modeOf(app), 0700);
        const QString sub = TemporaryFolder::applicationSubfolder(QStringLiteral("QuickLook"));
        EXPECT_EQ(sub, app + QStringLiteral("/QuickLook"));
        EXPECT_EQ(modeOf(sub), 0700);
    }
}

// Three things at the application folder's path are refused in turn: a symbolic link, a regular
// file and a folder that others can write. Each refusal is an empty answer. Only a real folder of
// mode 0700 is accepted, and a link at the subfolder's place is refused too.
TEST(TemporaryFolder, AnApplicationFolderThatIsNotAPrivateFolderIsNotUsed)
{
    QTemporaryDir dir, elsewhere;
    ScopedEnvironment tmpdir("TMPDIR", dir.path());
    const QString app = dir.filePath(QStringLiteral("com.tolm.tessaly"));

    // The link is put in place before any call, so the first thing the calls meet at that path is
    // the link.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(app).constData()),
              0);
    EXPECT_EQ(TemporaryFolder::applicationFolder(), QString());
    EXPECT_EQ(TemporaryFolder::applicationSubfolder(QStringLiteral("QuickLook")), QString());
    // The subfolder call must not follow the link and make QuickLook inside the other folder.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing is made through the link";
    ASSERT_EQ(::unlink(QFile::encodeName(app).constData()), 0);

    // A regular file at the path is refused as well and is left where it is.
    ASSERT_TRUE(WebKitCacheWriter::writeFile(app, "a file"));
    EXPECT_EQ(TemporaryFolder::applicationFolder(), QString());
    ASSERT_TRUE(QFile::remove(app));

    ASSERT_TRUE(QDir().mkdir(app));
    // With mode 0777, group and others can write, so the folder is refused. Setting it back to
    // 0700 makes the same folder acceptable, which shows that the mode alone decided.
    ASSERT_EQ(::chmod(QFile::encodeName(app).constData(), 0777), 0);
    EXPECT_EQ(TemporaryFolder::applicationFolder(), QString()) << "others may write there";
    ASSERT_EQ(::chmod(QFile::encodeName(app).constData(), 0700), 0);
    EXPECT_EQ(TemporaryFolder::applicationFolder(), app);

    const QString sub = app + QStringLiteral("/QuickLook");
    // Even inside an accepted application folder, a link in the subfolder's place makes
    // applicationSubfolder answer empty.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(sub).constData()),
              0);
    EXPECT_EQ(TemporaryFolder::applicationSubfolder(QStringLiteral("QuickLook")), QString());
}

// fileIn accepts only one plain name. The empty name, ".", "..", any name holding a slash, or an
// empty folder each give an empty string. "..a" is still a plain name and is joined.
TEST(TemporaryFolder, FileInKeepsToOneNameInsideTheFolder)
{
    const struct {
        QString folder, name, expected;
    } cases[] = {
        {QStringLiteral("/f"), QStringLiteral("a.png"), QStringLiteral("/f/a.png")},
        {QStringLiteral("/f"), QStringLiteral("..a"), QStringLiteral("/f/..a")},
        {QStringLiteral("/f"), QStringLiteral(""), QString()},
        {QStringLiteral("/f"), QStringLiteral("."), QString()},
        {QStringLiteral("/f"), QStringLiteral(".."), QString()},
        {QStringLiteral("/f"), QStringLiteral("../a"), QString()},
        {QStringLiteral("/f"), QStringLiteral("a/b"), QString()},
        {QString(), QStringLiteral("a.png"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TemporaryFolder::fileIn(c.folder, c.name), c.expected) << c.name.toStdString();
}

// removeFilesIn deletes the regular files and links directly inside the folder, including links to
// folders and dangling links. It removes only the link and never its target, and it leaves
// subfolders and their contents alone.
TEST(TemporaryFolder, RemovingFilesTakesFilesAndLinksButNoFolderAndNothingOutside)
{
    QTemporaryDir dir, outside;
    const QString folder = dir.filePath(QStringLiteral("QuickLook"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    const QString target = outside.filePath(QStringLiteral("target"));
    ASSERT_TRUE(WebKitCacheWriter::writeFile(target, "outside"));
    ASSERT_TRUE(WebKitCacheWriter::writeFile(folder + QStringLiteral("/file"), "left over"));
    ASSERT_TRUE(WebKitCacheWriter::writeFile(folder + QStringLiteral("/sub/inner"), "inner"));
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(outside.path(), folder + QStringLiteral("/folderLink")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing")), folder + QStringLiteral("/dangling")));

    TemporaryFolder::removeFilesIn(folder);
    // QDir::System is in the filter so that broken links are listed too; without it a dangling
    // link left behind would go unseen.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QStringLiteral("sub")});
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/sub/inner")));
    EXPECT_EQ(fileContents(target), "outside");

    // A link in place of the folder is not entered.
    const QString linkedFolder = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(outside.path(), linkedFolder));
    TemporaryFolder::removeFilesIn(linkedFolder);
    EXPECT_EQ(fileContents(target), "outside");

    // removeFile given a folder leaves that folder standing.
    TemporaryFolder::removeFile(folder + QStringLiteral("/sub"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/sub")).isDir());
}

// The fixture is parameterised over BodyKind, and every TEST_P below runs once per body kind.
class PreviewFiles : public ::testing::TestWithParam<BodyKind> {
protected:
    // The MIME type is always text/css. The name must come back unchanged from filename() whenever
    // an item is made.
    ItemsWithBodies::Made make(const QString &name, const QByteArray &body, BodyKind kind)
    {
        ItemsWithBodies::Made made = items_.make(kind, name, QStringLiteral("text/css"), body);
        if (made.item) {
            EXPECT_EQ(made.item->filename(), name);
        }
        return made;
    }
    ItemsWithBodies::Made make(const QString &name, const QByteArray &body = "body { color: red }")
    {
        return make(name, body, GetParam());
    }
    // These two kinds are expected to have their preview be a hard link to the cache file, checked
    // below by inode. The other kinds get a copy.
    bool linked() const { return GetParam() == BodyKind::DatabaseFile || GetParam() == BodyKind::WebKitSide; }

    // cache_ is declared before items_, so it is constructed first and its path is valid when
    // items_ is initialised. It is also destroyed after items_.
    QTemporaryDir cache_;
    ItemsWithBodies items_{cache_.path()};
};

// Each instantiation is named after its body kind with the spaces removed, since parameterised
// test names may not contain spaces.
INSTANTIATE_TEST_SUITE_P(EveryBody, PreviewFiles, ::testing::ValuesIn(kBodyKinds), [](const auto &info) {
    return QString::fromLatin1(bodyKindName(info.param)).remove(QLatin1Char(' ')).toStdString();
});

// The name "style" has no extension, yet the expected preview path ends in ".css". The expected
// folder is the default under the home folder, so this test relies on TMPDIR and XDG_CACHE_HOME
// being unset when it runs.
TEST_P(PreviewFiles, PathIsTheItemFileNameInTheRemadePreviewFolder)
{
    const auto made = make(QStringLiteral("style"));
    ASSERT_TRUE(made.item);
    const QString folder = QDir::homePath() + QStringLiteral("/.cache/com.tolm.tessaly/QuickLook");
    EXPECT_EQ(made.item->previewItemPath(), folder + QStringLiteral("/style.css"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFile::exists(made.item->previewItemPath())) << "the file itself is not made";

    // Once the folder is deleted, asking for the URL must make it again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(made.item->previewItemURL(), QUrl::fromLocalFile(folder + QStringLiteral("/style.css")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_P(PreviewFiles, LocksShareOneFileThatTheLastUnlockRemoves)
{
    const QByteArray body = "a { }";
    const auto made = make(QStringLiteral("shared.css"), body);
    ASSERT_TRUE(made.item);
    CacheItemInterface &item = *made.item;
    const QString path = item.previewItemPath();

    // An unlock at zero leaves the count at zero and does not go negative.
    item.unlockPreview();
    EXPECT_EQ(item.lockCount(), 0);

    item.lockPreview();
    EXPECT_EQ(item.lockCount(), 1);
    EXPECT_EQ(fileContents(path), body);
    if (linked()) {
        // The same inode shows that the preview is a hard link to the cache file, not a copy.
        EXPECT_EQ(statOf(path).st_ino, statOf(made.cacheFile).st_ino);
    }

    // A nested lock and unlock pair changes neither the count nor the file.
    item.lockPreview();
    item.unlockPreview();
    EXPECT_EQ(item.lockCount(), 1);
    EXPECT_EQ(fileContents(path), body);

    // Only the unlock that brings the count to zero removes the preview file.
    item.unlockPreview();
    EXPECT_EQ(item.lockCount(), 0);
    EXPECT_FALSE(QFile::exists(path));
    if (linked()) {
        EXPECT_EQ(fileContents(made.cacheFile), body) << "only the link goes";
    }

    item.unlockPreview();
    EXPECT_EQ(item.lockCount(), 0);
}

// cleanupPreview deletes the file but leaves the lock count alone, so the two locks still need two
// unlocks.
TEST_P(PreviewFiles, CleanupRemovesTheFileAndKeepsTheCount)
{
    const auto made = make(QStringLiteral("clean.css"));
    ASSERT_TRUE(made.item);
    CacheItemInterface &item = *made.item;
    item.lockPreview();
    item.lockPreview();
    item.cleanupPreview();
    EXPECT_EQ(item.lockCount(), 2);
    EXPECT_FALSE(QFile::exists(item.previewItemPath()));
    // What stands there but cannot be read (a link to nothing) is not removed.
    const QString path = item.previewItemPath();
    ASSERT_TRUE(QFile::link(cache_.filePath(QStringLiteral("missing")), path));
    item.unlockPreview();
    item.unlockPreview();
    EXPECT_EQ(item.lockCount(), 0);
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    // The link is removed by hand so that the tests after this one, which share the preview
    // folder, do not meet it.
    QFile::remove(path);
}

// Destroying an item removes its preview only while it holds locks. A file at the path of an item
// that was never locked was not put there by that item and must survive.
TEST_P(PreviewFiles, DestructionRemovesTheFileOnlyWhileLocked)
{
    auto locked = make(QStringLiteral("locked.css"));
    ASSERT_TRUE(locked.item);
    const QString lockedPath = locked.item->previewItemPath();
    locked.item->lockPreview();
    locked.item->lockPreview();
    ASSERT_TRUE(QFile::exists(lockedPath));
    // Dropping the pointer destroys the item with two locks still held.
    locked.item.reset();
    EXPECT_FALSE(QFile::exists(lockedPath));
    if (linked()) {
        EXPECT_TRUE(QFile::exists(locked.cacheFile));
    }

    auto unlocked = make(QStringLiteral("unlocked.css"));
    ASSERT_TRUE(unlocked.item);
    const QString unlockedPath = unlocked.item->previewItemPath();
    ASSERT_TRUE(WebKitCacheWriter::writeFile(unlockedPath, "another item's"));
    unlocked.item.reset();
    EXPECT_EQ(fileContents(unlockedPath), "another item's");
}

// Both items map to one path. With copies the second lock overwrites the first item's file. With
// links the second link cannot be made, so the first item's body stays. Either item's last unlock
// then removes the shared file.
TEST_P(PreviewFiles, TwoItemsOfOneNameShareThePathAndEitherLastUnlockRemovesIt)
{
    const auto first = make(QStringLiteral("same.css"), "first");
    ASSERT_TRUE(first.item);
    const auto second = make(QStringLiteral("same.css"), "second");
    ASSERT_TRUE(second.item);
    ASSERT_EQ(first.item->previewItemPath(), second.item->previewItemPath());
    const QString path = first.item->previewItemPath();

    first.item->lockPreview();
    second.item->lockPreview();
    // A copy replaces what stands there; a hard link cannot be made where a file already is.
    EXPECT_EQ(fileContents(path), linked() ? "first" : "second");

    second.item->unlockPreview();
    EXPECT_FALSE(QFile::exists(path)) << "removed although the first item is still locked";
    EXPECT_EQ(first.item->lockCount(), 1);
    first.item->unlockPreview();
    EXPECT_EQ(first.item->lockCount(), 0);
}

// A body too large to copy on the main thread is written on a worker; the file stands whole once the
// item says it is ready, and a lock given up (or an item let go) mid-write leaves nothing behind.
TEST_P(PreviewFiles, ALargeBodyIsWrittenOnAWorkerAndAGivenUpWriteLeavesNothing)
{
    // The size is twice the limit plus 17, so it is above the limit and not a multiple of it. The
    // bytes cycle through the 23 letters a to w, so a misplaced or repeated chunk shows up in the
    // comparison.
    QByteArray body(int(CacheItemInterface::kLargestPreviewWrittenAtOnce) * 2 + 17, '\0');
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 23);
    const QString folder = PreviewLock::previewFolder();
    PreviewLock::removeLeftoverPreviewFiles(); // what earlier tests left on purpose
    // Hidden and System are included so that a hidden temporary file or a broken link left by a
    // partial write would count as a leftover.
    const auto leftovers = [&folder] {
        return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
    };
    auto made = make(QStringLiteral("large.css"), body);
    ASSERT_TRUE(made.item);
    CacheItemInterface &item = *made.item;
    const QString path = item.previewItemPath();

    bool ready = false;
    item.lockPreview();
    item.whenPreviewItemReady([&ready] { ready = true; });
    ASSERT_TRUE(processEventsUntil([&ready] { return ready; }));
    EXPECT_EQ(fileContents(path), body);
    // Only the final name may stand; no temporary file from the write may remain beside it.
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("large.css")});
    item.unlockPreview();
    EXPECT_TRUE(leftovers().isEmpty());

    // Given up at once, and again after a moment: whichever way the write ends, nothing stays.
    // A given-up write never says it is ready.
    for (const int runFor : {0, 1, 5}) {
        bool unlocked = false, readyAfterUnlock = false;
        item.lockPreview();
        // The callback records whether the unlock had happened when it ran. A call before the
        // unlock stores false. A call after it stores true and fails the check below.
        item.whenPreviewItemReady([&] { readyAfterUnlock = unlocked; });
        processEventsUntil([] { return false; }, runFor);
        item.unlockPreview();
        unlocked = true;
        // Anything already queued on the main thread runs before the checks, so a late callback or
        // a late file would be caught.
        drainMainQueue();
        EXPECT_TRUE(leftovers().isEmpty()) << runFor << leftovers().join(' ').toStdString();
        EXPECT_FALSE(readyAfterUnlock);
        EXPECT_EQ(item.lockCount(), 0);
    }

    // Let go while its write runs: the write keeps the item until it ends, and the item takes the
    // file along when it goes.
    item.lockPreview();
    // The weak pointer watches the item without keeping it alive. It expires only once the worker
    // has let go of the item as well.
    const std::weak_ptr<CacheItemInterface> gone = made.item;
    made.item.reset();
    EXPECT_TRUE(processEventsUntil([&] { return gone.expired() && leftovers().isEmpty(); }))
        << leftovers().join(' ').toStdString();
}

// What an item says of a row's size is no bound on the row's body: here the body grew to 200 MiB
// after the item was read. Neither the write nor giving it up mid-way holds up the main thread, and
// the file stands whole once the item says it is ready.
TEST(PreviewFilesOfRows, ABodyFarLargerThanItsItemSaysHoldsUpNothing)
{
    // 200 << 20 is 209,715,200 bytes, far above the largest size written at once.
    constexpr qint64 kBody = qint64(200) << 20;
    QTemporaryDir cache;
    ItemsWithBodies items(cache.path());
    const CacheItemPtr item =
        items.make(BodyKind::DatabaseRow, QStringLiteral("grown.css"), QStringLiteral("text/css"), "tiny")
            .item;
    // The entry ID is needed to address the row in the update below.
    ASSERT_TRUE(item && item->entryId());
    // The size the item reports stays within the limit, so going by that size alone would choose
    // the main-thread write.
    ASSERT_LE(item->size().toLongLong(), CacheItemInterface::kLargestPreviewWrittenAtOnce);
    {
        const DatabaseSession session;
        ASSERT_TRUE(session.isOpen());
        // zeroblob makes the database itself write kBody zero bytes into the row, so the test
        // never holds 200 MiB in memory.
        ASSERT_TRUE(session.database().executeUpdate(
            QStringLiteral(
                "update cfurl_cache_receiver_data set receiver_data = zeroblob(?) where entry_ID == ?"),
            {kBody, *item->entryId()}));
    }
    PreviewLock::removeLeftoverPreviewFiles();
    const QString path = item->previewItemPath();

    {
        // The longest main-thread stall is measured over the whole write and must stay under 250.
        MainThreadStalls stalls;
        bool ready = false;
        item->lockPreview();
        item->whenPreviewItemReady([&ready] { ready = true; });
        ASSERT_TRUE(processEventsUntil([&ready] { return ready; }));
        EXPECT_LT(stalls.longest(), 250);
        EXPECT_EQ(QFileInfo(path).size(), kBody);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Only 4 bytes remain after this position, so reading up to 8 and getting exactly four
        // zero bytes shows that the file ends at kBody.
        ASSERT_TRUE(file.seek(kBody - 4));
        EXPECT_EQ(file.read(8), QByteArray(4, '\0'));
        item->unlockPreview();
    }

    MainThreadStalls stalls;
    item->lockPreview();
    // The second lock is given up after a bounded amount of event processing, while the large
    // write is presumably still under way.
    processEventsUntil([] { return false; }, 30);
    item->unlockPreview();
    EXPECT_LT(stalls.longest(), 250) << "the main thread waited for the whole write";
    EXPECT_TRUE(
        QDir(PreviewLock::previewFolder()).entryList(QDir::Files | QDir::System | QDir::Hidden).isEmpty());
}

// Only files and links directly in the preview folder are removed. A subfolder stays, and the
// target of a link outside is not touched.
TEST(PreviewLeftovers, LaunchRemovesFilesAndLinksOfAnEarlierRunOnly)
{
    QTemporaryDir outside;
    const QString folder = PreviewLock::previewFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString target = outside.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(WebKitCacheWriter::writeFile(target, "kept"));
    ASSERT_TRUE(WebKitCacheWriter::writeFile(folder + QStringLiteral("/old.css"), "old"));
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/old.png")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/folder")));

    PreviewLock::removeLeftoverPreviewFiles();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QStringLiteral("folder")});
    EXPECT_EQ(fileContents(target), "kept");
    // The subfolder made for this test is removed so that later runs start from the same state.
    ASSERT_TRUE(QDir(folder + QStringLiteral("/folder")).removeRecursively());
}
