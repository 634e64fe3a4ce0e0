// Caches written by real browsers, copied into a private folder: every body exported through the
// window matches the cache's bytes, and deleting every item leaves nothing of them behind.

#include "cachewriter/CacheDbBuilder.h"
#include "support/AppTestSupport.h"
#include "support/DownloadNotices.h"
#include "support/RealData.h"
#include "support/TestFiles.h"

#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "cache/WebKitCacheItem.h"
#include "operations/ListingOperation.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTableView>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

const QString kRealData = realDataFolder();

// Copies a folder tree, making the copies writable (the originals are read-only).
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString target = to + entry.filePath().mid(from.size());
        if (entry.isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(entry.filePath(), target) ||
                   !QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner)) {
            return false;
        }
    }
    return true;
}

// The body that the cache holds for an item, read straight from its files; null when it has none
// that an export could give.
QByteArray bodyInCache(const CacheItemInterface &item)
{
    if (const auto *record = dynamic_cast<const WebKitCacheItem *>(&item)) {
        // Which side file is the body depends on the record's layout; the reader tells.
        if (const std::optional<QString> side = record->dataPath())
            return fileContents(*side);
        const QByteArray whole = fileContents(record->path());
        if (record->bodySize() == 0 || record->bodySize() > quint64(whole.size()))
            return {};
        return whole.right(qsizetype(record->bodySize()));
    }
    SqliteDatabase db(DatabaseManager::sharedManager().databasePath());
    if (!db.open())
        return {};
    const QVariantList entry{*item.entryId()};
    auto row = db.executeQuery(
        QStringLiteral("SELECT isDataOnFS, receiver_data FROM cfurl_cache_receiver_data WHERE entry_ID = ?"),
        entry);
    const bool hasFlag = row != nullptr;
    if (!row)
        row = db.executeQuery(
            QStringLiteral("SELECT receiver_data FROM cfurl_cache_receiver_data WHERE entry_ID = ?"), entry);
    if (!row || !row->next())
        return {};
    const std::optional<QByteArrayView> data = row->bytesForColumn("receiver_data");
    if (!data || data->isEmpty())
        return {};
    if (hasFlag && row->boolForColumn("isDataOnFS")) {
        const QString file = Util::safariCachePath() + QStringLiteral("/fsCachedData/") +
                             QString::fromUtf8(data->data(), data->size());
        return QFileInfo(file).isFile() ? fileContents(file) : QByteArray();
    }
    return data->toByteArray();
}

// Every file that keeps something of the item in its cache.
QStringList filesOf(const CacheItemInterface &item)
{
    QStringList files;
    if (const auto *record = dynamic_cast<const WebKitCacheItem *>(&item)) {
        files << record->path();
        if (const auto side = record->dataPath())
            files << *side;
        if (const auto blob = record->blobPath())
            files << *blob;
    } else if (const auto *entry = dynamic_cast<const CacheItem *>(&item)) {
        if (!entry->fsCachedDataPath().isEmpty())
            files << entry->fsCachedDataPath();
    }
    return files;
}

int responseRows(qint32 entryId)
{
    SqliteDatabase db(DatabaseManager::sharedManager().databasePath());
    if (!db.open())
        return -1;
    const auto rows = db.executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM cfurl_cache_response WHERE entry_ID = ?"), {entryId});
    return rows && rows->next() ? rows->intForColumn("n") : -1;
}

} // namespace

class RealDataCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        downloads_ = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QVERIFY(downloads_.startsWith(QDir::homePath() + QLatin1Char('/')));
        // The launch lists an empty cache, and is over before a case starts a run: a run of the launch
        // still to come would take the case's place.
        QVERIFY(CacheDbBuilder(launchCache_.path(), CacheDbLayout::ReceiverTableWithDataOnFS).isValid());
        Util::setSafariCachePathForTesting(launchCache_.path());
        DatabaseManager::sharedManager().resetForTesting();
        ListingOperation::resetClassValuesForTesting();
        delegate_ = launchApplication();
        QTRY_COMPARE(delegate_->searchController().searchId(), 1);
        QVERIFY(waitForSearch(*delegate_));
    }
    void cleanupTestCase() { delegate_.reset(); }

    void exportsEveryBodyByteForByteAndDeletesEverything_data()
    {
        QTest::addColumn<QString>("source");
        for (const QString &source : QDir(kRealData).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            QTest::newRow(qPrintable(source)) << source;
    }
    void exportsEveryBodyByteForByteAndDeletesEverything()
    {
        QFETCH(QString, source);
        QTemporaryDir copies;
        const QString home = copies.filePath(QStringLiteral("home"));
        QVERIFY(copyTree(QDir(kRealData).filePath(source), home));
        const QString cacheFolder = Util::safariCachePathForHome(home);
        // Records kept without a Cache.db get an empty one: the window lists nothing without it.
        if (!QFileInfo::exists(QDir(cacheFolder).filePath(QStringLiteral("Cache.db"))))
            QVERIFY(CacheDbBuilder(cacheFolder, CacheDbLayout::ReceiverTableWithDataOnFS).isValid());
        Util::setSafariCachePathForTesting(cacheFolder);
        DatabaseManager::sharedManager().resetForTesting();
        ListingOperation::resetClassValuesForTesting();
        QDir(downloads_).removeRecursively();

        delegate_->refreshResults();
        QVERIFY(waitForSearch(*delegate_));
        QVERIFY(!openAlert(*delegate_));
        resultTable(*delegate_)->selectAll();
        const std::vector<CacheItemPtr> items = delegate_->searchController().results()->selectedObjects();
        if (items.empty())
            QSKIP("this cache lists no item");
        QCOMPARE(items.size(), delegate_->searchController().results()->arrangedObjects().size());

        // Export: each body that the cache holds arrives whole, in table order.
        DownloadNotices notices;
        delegate_->retrieveResources();
        QVERIFY(processEventsUntil([&] {
            return delegate_->exportController().queue()->operationCount() == 0 &&
                   !delegate_->exportController().sheet()->isVisible();
        }));
        QStringList files = notices.paths();
        if (items.size() >= 2)
            files.removeFirst(); // the folder
        int exported = 0;
        for (const CacheItemPtr &item : items) {
            const QByteArray body = bodyInCache(*item);
            if (body.isNull())
                continue;
            QVERIFY2(exported < files.size(), qPrintable(item->url()));
            QVERIFY2(fileContents(files[exported]) == body, qPrintable(item->url()));
            ++exported;
        }
        QCOMPARE(files.size(), exported);
        QVERIFY(exported > 0);

        // Delete: every row, record, side body, Blobs file and body file of the listed items goes.
        std::vector<std::pair<CacheItemPtr, QStringList>> kept;
        for (const CacheItemPtr &item : items)
            kept.emplace_back(item, filesOf(*item));
        SystemLogCapture log;
        delegate_->deleteResources();
        QVERIFY(answerAlert(waitForAlert(*delegate_), QStringLiteral("OK")));
        // The deletion runs on the search queue; its rows leave when it ends.
        QVERIFY(processEventsUntil([&] { return !delegate_->commandController().isDeleting(); }));
        drainMainQueue();
        QVERIFY2(!openAlert(*delegate_), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY(delegate_->searchController().results()->arrangedObjects().empty());
        for (const auto &[item, itemFiles] : kept) {
            if (item->entryId())
                QCOMPARE(responseRows(*item->entryId()), 0);
            for (const QString &file : itemFiles)
                QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        }
        delegate_->refreshResults();
        QVERIFY(waitForSearch(*delegate_));
        QVERIFY(delegate_->searchController().results()->arrangedObjects().empty());
    }

private:
    QTemporaryDir launchCache_;
    QString downloads_;
    std::shared_ptr<TessalyAppDelegate> delegate_;
};

int main(int argc, char **argv)
{
    if (!hasRealData())
        return exitWithoutRealData();
    return runGuiTest<RealDataCommandsTest>(argc, argv);
}

#include "gui_realdata_commands.moc"
