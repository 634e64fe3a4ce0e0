// Bodies of WebKit records: which side file belongs to a record, the inline body, preview images,
// exports by hard link or copy, and deletion of a record's files.
#include "cache/BodyFiles.h"
#include "cache/Util.h"
#include "cache/WebKitCacheItem.h"
#include "cachewriter/WebKitRecordBuilder.h"
#include "operations/ListingOperation.h"
#include "platform/SystemLog.h"
#include "support/RealData.h"
#include "support/TestFiles.h"
#include "support/ThrowingSystemLog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

// Lets gtest print QString values, also inside the std::optional results compared below, as quoted
// text in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Lowers the largest file that this process may write, as a full disk stops a writer, while it
// exists; writes past the limit then fail instead of raising a signal.
class FileSizeLimit {
public:
    // SIGXFSZ is set to be ignored in the initializer, before the limit drops, so a write past the
    // limit fails with an error instead of the signal ending the process. Only the soft limit is
    // lowered and the hard one is left alone, so the destructor may raise it back.
    explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    // The limit is restored first and the handler second, so no write between the two can meet the
    // low limit while SIGXFSZ has its default action again.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // Not copyable, as each object restores the process-wide state it saved when it is destroyed.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    void (*previousHandler_)(int);
    struct rlimit previous_ {};
};

// Each test gets a fresh cache folder set as the cache path, and ListingOperation's class values
// are reset before and after it, so nothing carries from one test to the next.
class WebKitBodies : public ::testing::Test {
protected:
    void SetUp() override
    {
        Util::setSafariCachePathForTesting(cache_.path());
        ListingOperation::resetClassValuesForTesting();
    }
    void TearDown() override { ListingOperation::resetClassValuesForTesting(); }

    // Writes one record with the chosen body placement and optional blobs file, keeps its paths in
    // written_, and reads it back as an item, which may be null. Each call replaces written_, so
    // written_ describes only the latest record.
    std::shared_ptr<WebKitCacheItem> add(const WebKitRecordBuilder &record,
                                         WebKitCacheWriter::Body body = WebKitCacheWriter::Body::Inline,
                                         bool blobsFile = false)
    {
        WebKitCacheWriter::Options options;
        options.body = body;
        options.blobsFile = blobsFile;
        written_ = writer_.addRecord(record, options);
        return WebKitCacheItem::fromPath(written_.recordPath);
    }

    QString destination(const QString &name = QStringLiteral("exported")) const
    {
        return out_.filePath(name);
    }

    QTemporaryDir cache_;
    QTemporaryDir out_;
    // Members are built in declaration order, so cache_ already exists when its path is read here.
    WebKitCacheWriter writer_{cache_.path(), QStringLiteral("Version 14")};
    WebKitCacheWriter::Written written_;
};

} // namespace

// The cases show the suffix each version uses: "-body" for 10 and -1, and "-blob" for 9, 11 and
// 14; a file under the other suffix is never taken. A side file with the matching suffix is still
// passed over in the cases marked as held inline, either for version 9 or when its length differs.
TEST_F(WebKitBodies, SideBodySuffixFollowsTheRecordVersion)
{
    const QByteArray body(3000, 's');
    const struct {
        qint32 version;
        const char *suffix;
        bool recordHoldsBody;
        bool found;
        // The side file is one byte longer than the body that the record states.
        bool otherLength = false;
    } cases[] = {
        {10, "-body", false, true},
        {10, "-blob", true, false},
        {-1, "-body", false, true},
        {-1, "-blob", true, false},
        {11, "-blob", false, true},
        {11, "-body", false, false},
        {14, "-blob", false, true},
        {14, "-body", false, false},
        // Version 9 keeps side bodies in "-blob" files: taken when the record cannot hold the body.
        {9, "-blob", false, true},
        {9, "-blob", true, false},
        // A side file of another length is a leftover, unless the record cannot hold the body itself.
        {14, "-blob", true, false, true},
        {14, "-blob", false, true, true},
        {10, "-body", true, false, true},
        {10, "-body", false, true, true},
        {9, "-blob", false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + c.suffix + (c.recordHoldsBody ? " inline" : "") +
                     (c.otherLength ? " other length" : ""));
        WebKitRecordBuilder record;
        record.setVersion(c.version).setBody(body);
        const QString path = cache_.filePath("record");
        ASSERT_TRUE(WebKitCacheWriter::writeFile(path, record.record(c.recordHoldsBody)));
        // With otherLength set, the side file holds 3001 bytes against the 3000 the record states.
        ASSERT_TRUE(WebKitCacheWriter::writeFile(path + c.suffix, c.otherLength ? body + "x" : body));
        const auto item = WebKitCacheItem::fromPath(path);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->dataPath(), c.found ? std::optional(path + c.suffix) : std::nullopt);
        // Removing the side file keeps it away from the next case, which writes the same record
        // path.
        QFile::remove(path + c.suffix);
    }
}

// The side-file answer does not change after the first call: a "-blob" written later is ignored,
// and the export still copies the inline "body". The blobs file is looked for in the blobs folder
// under the record's own file name.
TEST_F(WebKitBodies, LookUpsAreMadeOnceAndTheBlobsFileIsFoundInBlobs)
{
    const auto item = add(WebKitRecordBuilder().setBody("body"), WebKitCacheWriter::Body::Inline, true);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->dataPath(), std::nullopt);
    EXPECT_EQ(item->blobPath(),
              writer_.blobsPath() + QStringLiteral("/") + QFileInfo(written_.recordPath).fileName());
    ASSERT_TRUE(WebKitCacheWriter::writeFile(written_.recordPath + "-blob", "later"));
    EXPECT_EQ(item->dataPath(), std::nullopt);
    EXPECT_TRUE(item->exportItemAtPath(destination()));
    EXPECT_EQ(fileContents(destination()), "body");
}

TEST_F(WebKitBodies, AStaleSideFileBesideAnInlineBodyIsNotItsBody)
{
    // Shaped like a real version 11 record: its whole body inline, and beside it a "-blob" of
    // another length left by an earlier body under the same name.
    const QByteArray png = pngBytes();
    WebKitCacheWriter::Options options;
    // The stale file holds the bytes of a 40 by 40 picture plus 2000 more, so its length differs
    // from the inline body's.
    options.staleSideFile = pngBytes(40, 40) + QByteArray(2000, 'x');
    written_ = writer_.addRecord(
        WebKitRecordBuilder().setVersion(11).setMimeType(QStringLiteral("image/png")).setBody(png), options);
    ASSERT_TRUE(QFile::exists(written_.sideBodyPath));
    const auto item = WebKitCacheItem::fromPath(written_.recordPath);
    ASSERT_NE(item, nullptr);

    // The stale file is passed over: the preview decodes the inline 7 by 3 picture, and the export
    // copies out of the record file, as its only log line shows.
    EXPECT_EQ(item->dataPath(), std::nullopt);
    EXPECT_EQ(item->previewImage().size(), QSize(7, 3));
    SystemLogCapture capture;
    ASSERT_TRUE(item->exportItemAtPath(destination()));
    EXPECT_EQ(fileContents(destination()), png);
    EXPECT_EQ(capture.lines(),
              QStringList{QStringLiteral("Link copy %1 to %2").arg(written_.recordPath, destination())});

    // The leftover carries the record's name and goes with it.
    EXPECT_TRUE(item->deleteFromCache());
    EXPECT_FALSE(anythingAt(written_.recordPath));
    EXPECT_FALSE(anythingAt(written_.sideBodyPath));
}

// For each kind in kNonRegularFiles, a fresh record has its side file replaced by such an entry.
// dataPath still names it, but the export refuses it, logs that it could not be read, and makes
// nothing.
TEST_F(WebKitBodies, OnlyARegularSideFileIsHandedOut)
{
    // Longer than the record, so that the side file is the only place the body can be.
    const QByteArray body(3000, 'b');
    const QString elsewhere = cache_.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(WebKitCacheWriter::writeFile(elsewhere, body));
    WebKitCacheWriter::Options options;
    options.body = WebKitCacheWriter::Body::Side;
    for (const NonRegularFile kind : kNonRegularFiles) {
        SCOPED_TRACE(describe(kind));
        written_ = writer_.addRecord(WebKitRecordBuilder().setBody(body), options);
        ASSERT_TRUE(QFile::remove(written_.sideBodyPath));
        if (!makeNonRegularFile(kind, written_.sideBodyPath, elsewhere)) {
            // Only the device kind may fail, for want of privileges; any other failure ends the
            // test.
            ASSERT_EQ(kind, NonRegularFile::Device) << "only a device needs privileges";
            std::cout << "cannot make a device here; case left out\n";
            continue;
        }
        const auto item = WebKitCacheItem::fromPath(written_.recordPath);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->dataPath(), written_.sideBodyPath);

        SystemLogCapture capture;
        EXPECT_FALSE(item->exportItemAtPath(destination()));
        EXPECT_EQ(capture.lines().last(),
                  QStringLiteral("Unable to read file at path %1").arg(written_.sideBodyPath));
        EXPECT_FALSE(anythingAt(destination()));
    }
}

// The export shares the side file's inode, which raises its link count to two, and the side body
// is never decoded for a preview even though it holds a PNG.
TEST_F(WebKitBodies, SideBodyIsHardLinkedAndNeverDecoded)
{
    const auto item = add(WebKitRecordBuilder().setMimeType(QStringLiteral("image/png")).setBody(pngBytes()),
                          WebKitCacheWriter::Body::Side);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->previewImage().isNull());

    SystemLogCapture capture;
    ASSERT_TRUE(item->exportItemAtPath(destination()));
    const struct stat side = statOf(written_.sideBodyPath);
    const struct stat exported = statOf(destination());
    EXPECT_EQ(side.st_ino, exported.st_ino);
    EXPECT_EQ(side.st_nlink, 2u);
    EXPECT_EQ(capture.lines(),
              QStringList{QStringLiteral("Link file %1 to %2").arg(written_.sideBodyPath, destination())});

    // Something already at the destination makes the link fail.
    EXPECT_FALSE(item->exportItemAtPath(destination()));
    EXPECT_EQ(capture.lines().last(), QStringLiteral("Unable to write file at path %1").arg(destination()));

    // The side file found at the look-up and removed since.
    QFile::remove(written_.sideBodyPath);
    EXPECT_FALSE(item->exportItemAtPath(destination("second")));
    EXPECT_EQ(capture.lines().last(),
              QStringLiteral("Unable to read file at path %1").arg(written_.sideBodyPath));
    EXPECT_FALSE(QFile::exists(destination("second")));
}

TEST_F(WebKitBodies, InlineBodyIsTheLastSizeBytesOfTheRecord)
{
    const QByteArray png = pngBytes();
    WebKitRecordBuilder record;
    record.setMimeType(QStringLiteral("image/png")).setBody(png);
    // The record's size is taken before the trailer is set, so the trailer pads the file to
    // exactly 5000 bytes and the body must be read from the file's last bytes.
    record.setTrailer(QByteArray(5000 - record.record().size(), 't'));
    const auto item = add(record);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(QFileInfo(written_.recordPath).size(), 5000);

    const QImage image = item->previewImage();
    EXPECT_EQ(image.size(), QSize(7, 3));

    // An older file at the destination is replaced, and the copy gets its own inode, unlike a
    // linked side body.
    ASSERT_TRUE(WebKitCacheWriter::writeFile(destination(), "an older file"));
    SystemLogCapture capture;
    EXPECT_TRUE(item->exportItemAtPath(destination()));
    EXPECT_EQ(fileContents(destination()), png);
    EXPECT_NE(statOf(destination()).st_ino, statOf(written_.recordPath).st_ino);
    EXPECT_EQ(capture.lines(),
              QStringList{QStringLiteral("Link copy %1 to %2").arg(written_.recordPath, destination())});

    // Into a missing folder the export fails, and no line is logged after the one naming the
    // attempt.
    EXPECT_FALSE(item->exportItemAtPath(out_.filePath("missing/folder/file")));
    EXPECT_EQ(
        capture.lines().last(),
        QStringLiteral("Link copy %1 to %2").arg(written_.recordPath, out_.filePath("missing/folder/file")));
}

TEST_F(WebKitBodies, AnInlineBodyOfManyPiecesIsCopiedWhole)
{
    // 2 × kChunkSize + 3 bytes take two whole pieces and a last piece of 3 bytes, and seed 7 gives
    // the same bytes on every run.
    QByteArray body(qsizetype(2 * BodyFiles::kChunkSize + 3), Qt::Uninitialized);
    QRandomGenerator bytes(7);
    for (char &byte : body)
        byte = char(bytes.generate());
    const auto item = add(WebKitRecordBuilder().setBody(body).setTrailer("between head and body"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->exportItemAtPath(destination()));
    EXPECT_EQ(fileContents(destination()), body);
}

TEST_F(WebKitBodies, ABodyLargerThanMemoryIsNeitherDecodedNorHeldWhole)
{
    // A sparse record stating 32 GiB of image body, all of it inline.
    constexpr quint64 kBodySize = quint64(32) << 30;
    WebKitRecordBuilder record;
    record.setMimeType(QStringLiteral("image/png")).setStoredBodySize(kBodySize);
    written_ = writer_.addRecord(record);
    // QFile::resize grows the record by 32 << 30 = 34,359,738,368 bytes without writing them, so
    // the body costs neither memory nor written disk space.
    ASSERT_TRUE(QFile::resize(written_.recordPath, qint64(quint64(record.record().size()) + kBodySize)));
    const auto item = WebKitCacheItem::fromPath(written_.recordPath);
    ASSERT_NE(item, nullptr);

    EXPECT_TRUE(item->previewImage().isNull());

    // The copy runs until the disk is full, here a limit on file sizes, and leaves nothing behind.
    SystemLogCapture capture;
    {
        // 8 << 20 = 8,388,608 bytes; the end of this block lifts the limit before the checks below
        // run.
        const FileSizeLimit diskFull(8 << 20);
        EXPECT_FALSE(item->exportItemAtPath(destination()));
    }
    EXPECT_EQ(capture.lines(),
              QStringList{QStringLiteral("Link copy %1 to %2").arg(written_.recordPath, destination())});
    // Not even a hidden or temporary file is left in out_.
    EXPECT_TRUE(QDir(out_.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// With ThrowingSystemLog in place, the export returns false instead of passing an exception on.
// The log holds the link attempt and then an "Exception PATH" line naming the record, and nothing
// stays at the destination.
TEST_F(WebKitBodies, NothingThrownReachesTheCaller)
{
    const auto item = add(WebKitRecordBuilder().setBody("side body"), WebKitCacheWriter::Body::Side);
    ASSERT_NE(item, nullptr);
    const ThrowingSystemLog log;
    EXPECT_FALSE(item->exportItemAtPath(destination()));
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("Link file %1 to %2").arg(written_.sideBodyPath, destination()),
                           QStringLiteral("Exception PATH %1").arg(written_.recordPath)}));
    EXPECT_FALSE(anythingAt(destination()));
}

TEST_F(WebKitBodies, ARecordExactlyItsSizeLongIsAllBody)
{
    WebKitRecordBuilder record;
    // The stated body size equals the record's whole length, the edge where the body starts at
    // byte 0, so the export matches the record file.
    record.setStoredBodySize(quint64(record.record().size()));
    const auto item = add(record);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->exportItemAtPath(destination()));
    EXPECT_EQ(fileContents(destination()), fileContents(written_.recordPath));
}

// The cases fit a case-sensitive check that the type begins with "image": "imagefoo" passes and
// "Image/png" does not. A passing type still needs a body that decodes, so text and an empty body
// give no preview.
TEST_F(WebKitBodies, PreviewImageOnlyForImageTypesThatDecode)
{
    const struct {
        const char *type;
        QByteArray body;
        bool image;
    } cases[] = {
        {"image/png", pngBytes(), true},      {"imagefoo", pngBytes(), true},
        {"Image/png", pngBytes(), false},     {"text/plain", pngBytes(), false},
        {"image/png", "not an image", false}, {"image/png", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const auto item = add(WebKitRecordBuilder().setMimeType(QString::fromLatin1(c.type)).setBody(c.body));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(!item->previewImage().isNull(), c.image);
    }
}

TEST_F(WebKitBodies, RecordsThatCannotHoldTheirBodyExportNothing)
{
    const QByteArray png = pngBytes();
    // An empty body fails quietly, with no log line and no file.
    const auto empty = add(WebKitRecordBuilder().setBody({}));
    SystemLogCapture capture;
    EXPECT_FALSE(empty->exportItemAtPath(destination()));
    EXPECT_TRUE(capture.lines().isEmpty());
    EXPECT_FALSE(QFile::exists(destination()));

    // A stated size one byte past the record's length fails with the "Unable to read content" line
    // and gives no preview, and so does a record file deleted after its item was made.
    WebKitRecordBuilder oneByteShort;
    oneByteShort.setMimeType(QStringLiteral("image/png")).setBody(png);
    oneByteShort.setStoredBodySize(quint64(oneByteShort.record().size()) + 1);
    const auto shortened = add(oneByteShort);
    const auto removed = add(WebKitRecordBuilder().setBody(png));
    // Deletes the file of removed, the latest record written.
    ASSERT_TRUE(QFile::remove(written_.recordPath));
    for (const auto &item : {shortened, removed}) {
        EXPECT_TRUE(item->previewImage().isNull());
        EXPECT_FALSE(item->exportItemAtPath(destination()));
        EXPECT_EQ(capture.lines().last(),
                  QStringLiteral("Unable to read content for item %1").arg(item->path()));
        EXPECT_FALSE(QFile::exists(destination()));
    }
}

// Deletion removes the record, its side file and its blobs file, and it removes the last two even
// when the record file is already gone. Paths the writer left empty are skipped in the check.
TEST_F(WebKitBodies, DeleteRemovesTheRecordItsSideFileAndItsBlobsFile)
{
    const struct {
        WebKitCacheWriter::Body body;
        bool blobsFile;
        bool recordAlreadyGone;
    } cases[] = {
        {WebKitCacheWriter::Body::Side, true, false},
        {WebKitCacheWriter::Body::Inline, false, false},
        {WebKitCacheWriter::Body::Side, true, true},
    };
    for (const auto &c : cases) {
        const auto item = add(WebKitRecordBuilder().setBody("body"), c.body, c.blobsFile);
        ASSERT_NE(item, nullptr);
        if (c.recordAlreadyGone)
            QFile::remove(written_.recordPath);
        EXPECT_TRUE(item->deleteFromCache());
        for (const QString &path : {written_.recordPath, written_.sideBodyPath, written_.blobsPath})
            EXPECT_FALSE(!path.isEmpty() && QFile::exists(path)) << path.toStdString();
    }
    // A version 9 record that holds its body itself keeps a "-blob" file beside it that is not its own.
    const auto inlineOld = add(WebKitRecordBuilder().setVersion(9).setBody("body"));
    ASSERT_NE(inlineOld, nullptr);
    ASSERT_TRUE(WebKitCacheWriter::writeFile(written_.recordPath + "-blob", "other"));
    EXPECT_TRUE(inlineOld->deleteFromCache());
    EXPECT_FALSE(QFile::exists(written_.recordPath));
    EXPECT_TRUE(QFile::exists(written_.recordPath + "-blob"));
    // Other records and the folders stay.
    const auto other = add(WebKitRecordBuilder().setBody("other"));
    EXPECT_TRUE(QFile::exists(written_.recordPath));
    // The blobs folder stays a folder after the blobs files in it were deleted.
    EXPECT_TRUE(QFileInfo(writer_.blobsPath()).isDir());
}

TEST(BodyFiles, PicturesBeyondThePreviewBoundAreNotDecoded)
{
    // Bytes after the end of a PNG are ignored by its decoder, so only the length decides.
    QByteArray body = pngBytes();
    // Zeros pad the body to exactly kLargestPreviewBody bytes and it still decodes; with one byte
    // more nothing is decoded, so the bound is inclusive.
    body.resize(qsizetype(BodyFiles::kLargestPreviewBody), '\0');
    EXPECT_EQ(BodyFiles::decodeImage(body).size(), QSize(7, 3));
    body.append('\0');
    EXPECT_TRUE(BodyFiles::decodeImage(body).isNull());
}

TEST(BodyFiles, APiecewiseWriteThatFailsLeavesNothing)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("body"));
    const auto nothingInFolder = [&] {
        return QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .isEmpty();
    };
    int pieces = 0;
    // A producer that gives one piece and then std::nullopt makes the write return false, leaving
    // neither the target nor any temporary file behind.
    EXPECT_FALSE(BodyFiles::writeAtomically(path, [&]() -> std::optional<QByteArray> {
        return ++pieces == 1 ? std::optional(QByteArray("first piece")) : std::nullopt;
    }));
    EXPECT_TRUE(nothingInFolder());
    pieces = 0;
    // Throwing after one piece passes the exception out and again leaves the folder empty.
    EXPECT_THROW(BodyFiles::writeAtomically(path,
                                            [&]() -> std::optional<QByteArray> {
                                                if (++pieces == 1)
                                                    return QByteArray("first piece");
                                                throw std::bad_alloc();
                                            }),
                 std::bad_alloc);
    EXPECT_TRUE(nothingInFolder());
}

TEST(RealWebKitBodies, EveryBodyExportsByteForByte)
{
    // Only Resource rows with a value other than "(null)" in the fifth column are exported. The
    // sixth column holds the body's size and the seventh holds "1" for an inline body. An inline
    // body's expected bytes are the record's last bytes of that size; otherwise they are the whole
    // side file.
    TESSALY_SKIP_WITHOUT_REAL_DATA();
    const QString realData = realDataFolder();
    QFile table(realData + QStringLiteral("/records-expected.tsv"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // Skips the header line.
    table.readLine();
    QTemporaryDir copies;
    int exported = 0;
    while (!table.atEnd()) {
        // chopped(1) drops the newline before the split at tabs.
        const QStringList columns = QString::fromUtf8(table.readLine()).chopped(1).split(QLatin1Char('\t'));
        if (columns.size() < 7 || columns[2] != QLatin1String("Resource") ||
            columns[4] == QLatin1String("(null)"))
            continue;
        SCOPED_TRACE(columns[0].toStdString());
        // Copies, so that the hard links of side bodies never reach the shared files.
        const QString source = realData + QLatin1Char('/') + columns[0];
        const QString record = copies.filePath(QString::number(exported));
        ASSERT_TRUE(QFile::copy(source, record));
        const bool inlineBody = columns[6] == QLatin1String("1");
        QByteArray expected;
        if (inlineBody) {
            expected = fileContents(source).right(columns[5].toLongLong());
        } else {
            const QString side = QFile::exists(source + "-blob") ? source + "-blob" : source + "-body";
            // side.right(5) is the five-character suffix, so the copied side file lies beside its
            // copied record under the same naming rule.
            ASSERT_TRUE(QFile::copy(side, record + side.right(5)));
            expected = fileContents(side);
        }
        ASSERT_EQ(quint64(expected.size()), columns[5].toULongLong());
        const auto item = WebKitCacheItem::fromPath(record);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->dataPath().has_value(), !inlineBody);
        const QString exportedPath = record + QStringLiteral(".exported");
        ASSERT_TRUE(item->exportItemAtPath(exportedPath));
        EXPECT_EQ(fileContents(exportedPath), expected);
        ++exported;
    }
    // Checks that none of the rows passing the filter above were skipped; the table holds 176 of
    // them.
    EXPECT_EQ(exported, 176);
}
