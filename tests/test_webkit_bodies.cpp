// Bodies of WebKit records: which side file belongs to a record, the inline body, preview images,
// exports by hard link or copy, and deletion of a record's files.
#include "cache/Util.h"
#include "cache/WebKitCacheItem.h"
#include "operations/ListingOperation.h"
#include "platform/SystemLog.h"
#include "support/WebKitRecordBuilder.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tessaly;
using namespace tessaly::test;

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

class WebKitBodies : public ::testing::Test {
protected:
    void SetUp() override
    {
        Util::setSafariCachePathForTesting(cache_.path());
        ListingOperation::resetClassValuesForTesting();
    }
    void TearDown() override { ListingOperation::resetClassValuesForTesting(); }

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
    WebKitCacheWriter writer_{cache_.path(), QStringLiteral("Version 14")};
    WebKitCacheWriter::Written written_;
};

} // namespace

TEST_F(WebKitBodies, SideBodySuffixFollowsTheRecordVersion)
{
    const QByteArray body(3000, 's');
    const struct {
        qint32 version;
        const char *suffix;
        bool recordHoldsBody;
        bool found;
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
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + c.suffix + (c.recordHoldsBody ? " inline" : ""));
        WebKitRecordBuilder record;
        record.setVersion(c.version).setBody(body);
        const QString path = cache_.filePath("record");
        ASSERT_TRUE(WebKitCacheWriter::writeFile(path, record.record(c.recordHoldsBody)));
        ASSERT_TRUE(WebKitCacheWriter::writeFile(path + c.suffix, body));
        const auto item = WebKitCacheItem::fromPath(path);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->dataPath(), c.found ? std::optional(path + c.suffix) : std::nullopt);
        QFile::remove(path + c.suffix);
    }
}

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
    record.setTrailer(QByteArray(5000 - record.record().size(), 't'));
    const auto item = add(record);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(QFileInfo(written_.recordPath).size(), 5000);

    const QImage image = item->previewImage();
    EXPECT_EQ(image.size(), QSize(7, 3));

    ASSERT_TRUE(WebKitCacheWriter::writeFile(destination(), "an older file"));
    SystemLogCapture capture;
    EXPECT_TRUE(item->exportItemAtPath(destination()));
    EXPECT_EQ(fileContents(destination()), png);
    EXPECT_NE(statOf(destination()).st_ino, statOf(written_.recordPath).st_ino);
    EXPECT_EQ(capture.lines(),
              QStringList{QStringLiteral("Link copy %1 to %2").arg(written_.recordPath, destination())});

    EXPECT_FALSE(item->exportItemAtPath(out_.filePath("missing/folder/file")));
    EXPECT_EQ(
        capture.lines().last(),
        QStringLiteral("Link copy %1 to %2").arg(written_.recordPath, out_.filePath("missing/folder/file")));
}

TEST_F(WebKitBodies, ARecordExactlyItsSizeLongIsAllBody)
{
    WebKitRecordBuilder record;
    record.setStoredBodySize(quint64(record.record().size()));
    const auto item = add(record);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->exportItemAtPath(destination()));
    EXPECT_EQ(fileContents(destination()), fileContents(written_.recordPath));
}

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
    const auto empty = add(WebKitRecordBuilder().setBody({}));
    SystemLogCapture capture;
    EXPECT_FALSE(empty->exportItemAtPath(destination()));
    EXPECT_TRUE(capture.lines().isEmpty());
    EXPECT_FALSE(QFile::exists(destination()));

    WebKitRecordBuilder oneByteShort;
    oneByteShort.setMimeType(QStringLiteral("image/png")).setBody(png);
    oneByteShort.setStoredBodySize(quint64(oneByteShort.record().size()) + 1);
    const auto shortened = add(oneByteShort);
    const auto removed = add(WebKitRecordBuilder().setBody(png));
    ASSERT_TRUE(QFile::remove(written_.recordPath));
    for (const auto &item : {shortened, removed}) {
        EXPECT_TRUE(item->previewImage().isNull());
        EXPECT_FALSE(item->exportItemAtPath(destination()));
        EXPECT_EQ(capture.lines().last(),
                  QStringLiteral("Unable to read content for item %1").arg(item->path()));
        EXPECT_FALSE(QFile::exists(destination()));
    }
}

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
    EXPECT_TRUE(QFileInfo(writer_.blobsPath()).isDir());
}

TEST(RealWebKitBodies, EveryBodyExportsByteForByte)
{
    const QString realData = QStringLiteral(TESSALY_SHARED_DIR "/realdata");
    if (!QFileInfo(realData).isDir())
        GTEST_SKIP() << "no real cache files at " << realData.toStdString();
    QFile table(realData + QStringLiteral("/records-expected.tsv"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    table.readLine();
    QTemporaryDir copies;
    int exported = 0;
    while (!table.atEnd()) {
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
    EXPECT_EQ(exported, 176);
}
