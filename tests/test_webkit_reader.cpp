// Reading record heads into items: the head lengths of each version range, every way a record can fail,
// and the second reading for the layout that real records use.
#include "cache/WebKitCacheItem.h"
#include "cache/WebKitRecordReader.h"
#include "cachewriter/WebKitRecordBuilder.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tessaly;
using namespace tessaly::cachewriter;

namespace {

// Fixture: each test gets a fresh temporary directory. Records written under the same name in one
// test replace each other, and the expected log line can be built from that directory's path.
class WebKitReader : public ::testing::Test {
protected:
    // Writes the bytes under the given name and returns the path. A failed write is only a
    // non-fatal expectation failure, so the path is still returned and the read that follows
    // reports the missing file.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("record"))
    {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(WebKitCacheWriter::writeFile(path, bytes));
        return path;
    }

    // The item of these bytes, with the log lines that reading them wrote.
    std::shared_ptr<WebKitCacheItem> read(const QByteArray &bytes, QStringList *logged = nullptr)
    {
        // The capture starts before fromPath, so it collects only the lines logged while this one
        // record is read. They are copied out only when the caller passes a list.
        const QString path = write(bytes);
        SystemLogCapture capture;
        auto item = WebKitCacheItem::fromPath(path);
        if (logged)
            *logged = capture.lines();
        return item;
    }

    // The single line expected when reading the default "record" file fails: the literal prefix
    // followed by that file's full path.
    QString exceptionLine() const { return QStringLiteral("Exception PATH ") + dir_.filePath("record"); }

    // Removed with its files when the fixture is destroyed, so no record outlives its test.
    QTemporaryDir dir_;
};

// The partition, kind, URL and MIME type are all empty, so the head size depends only on the
// version. The MIME type is an empty QString rather than std::nullopt; the null-MIME case below is
// treated differently and is not listed.
WebKitRecordBuilder emptyStrings(qint32 version)
{
    WebKitRecordBuilder builder;
    builder.setVersion(version).setPartition({}).setKind({}).setUrl({}).setMimeType(QString());
    return builder;
}

} // namespace

TEST_F(WebKitReader, HeadWithEmptyStringsHasTheLengthOfItsVersionAndOneByteLessIsAShortRead)
{
    // Expected head lengths: versions 4, 10 and -1 share 139, 12 and 13 share 197, 14 and 16 share
    // 159, and 11 stands alone at 201.
    const struct {
        qint32 version;
        qsizetype length;
    } cases[] = {{4, 139}, {10, 139}, {-1, 139}, {11, 201}, {12, 197}, {13, 197}, {14, 159}, {16, 159}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // head() gives the record's head bytes only. Asserting its length first pins the builder's
        // layout, so a later failure belongs to the reader.
        const QByteArray head = emptyStrings(c.version).head();
        ASSERT_EQ(head.size(), c.length);

        QStringList logged;
        const auto item = read(head, &logged);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->version(), c.version);
        EXPECT_EQ(item->url(), QString());
        EXPECT_EQ(item->type(), QString());
        EXPECT_TRUE(logged.isEmpty());

        // One byte short must fail and log exactly one line naming the file. Together with the
        // full-length success above, this shows the reader needs every byte of the head and
        // nothing beyond it.
        EXPECT_EQ(read(head.chopped(1), &logged), nullptr);
        EXPECT_EQ(logged, QStringList{exceptionLine()});
    }
}

TEST_F(WebKitReader, ReadsTheFieldsOfEachVersionRangeInBothStringForms)
{
    // Every version range is crossed with both string forms. The URL has a non-ASCII letter, so
    // each decoding is tested beyond plain ASCII.
    for (const qint32 version : {9, 11, 12, 13, 16}) {
        for (const RecordStringForm form : {RecordStringForm::EightBit, RecordStringForm::SixteenBit}) {
            SCOPED_TRACE(version);
            WebKitRecordBuilder builder;
            builder.setVersion(version)
                .setStringForm(form)
                .setUrl(QStringLiteral("https://example.org/caf\u00e9/logo.png?size=2"))
                .setMimeType(QStringLiteral("image/png"))
                .setTrailer(QByteArray(300, 'h'))
                .setBody(QByteArray(1200, 'b'));
            const auto item = read(builder.record());
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->url(), QStringLiteral("https://example.org/caf\u00e9/logo.png?size=2"));
            EXPECT_EQ(item->type(), QStringLiteral("image/png"));
            EXPECT_EQ(item->bodySize(), 1200u);
            EXPECT_EQ(item->size(), QVariant::fromValue(quint64(1200)));
            EXPECT_EQ(item->filename(), QStringLiteral("logo.png"));
            EXPECT_EQ(item->path(), dir_.filePath("record"));
        }
    }
}

TEST_F(WebKitReader, EachStringChoosesItsOwnForm)
{
    WebKitRecordBuilder builder;
    // The URL is written sixteen-bit and the MIME type as a raw eight-bit-flagged string in the
    // same record. Both read back only if the form is taken from each string's own header, not
    // once per record.
    builder
        .setRawString(WebKitRecordBuilder::Field::Url,
                      WebKitRecordBuilder::encodeString(QStringLiteral("https://a.example/x.css"),
                                                        RecordStringForm::SixteenBit))
        .setRawString(WebKitRecordBuilder::Field::MimeType,
                      WebKitRecordBuilder::encodeRawString(8, 0x7F, "text/css"));
    const auto item = read(builder.record());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->url(), QStringLiteral("https://a.example/x.css"));
    EXPECT_EQ(item->type(), QStringLiteral("text/css"));
}

TEST_F(WebKitReader, CutAnywhereInsideTheHeadIsNotListedAndLogged)
{
    for (const qint32 version : {9, 11, 12, 16}) {
        const QByteArray head = WebKitRecordBuilder().setVersion(version).head();
        // Tries every prefix from zero bytes up to one byte short of the full head for each
        // version, so a cut lands inside and between every field.
        for (qsizetype length = 0; length < head.size(); ++length) {
            SCOPED_TRACE(length);
            QStringList logged;
            EXPECT_EQ(read(head.left(length), &logged), nullptr);
            EXPECT_EQ(logged, QStringList{exceptionLine()});
        }
    }
}

TEST_F(WebKitReader, RecordsThatAreNotListedAndThoseThatAreReadOn)
{
    using Field = WebKitRecordBuilder::Field;
    const QByteArray tail(64, 't'); // so that no read after the MIME type's header comes back short
    // listed says whether fromPath returns an item; logged says whether the exception line is
    // written. Only the exact kind "SubResources" is skipped, so a case change or trailing blank
    // still lists. Strings that fail to decode are dropped silently. Lengths that run past the
    // file are dropped with a log line.
    const struct {
        const char *name;
        WebKitRecordBuilder builder;
        bool listed;
        bool logged;
    } cases[] = {
        {"SubResources", WebKitRecordBuilder().setKind("SubResources"), false, false},
        {"kind differing in case", WebKitRecordBuilder().setKind("subResources"), true, false},
        {"kind with a trailing blank", WebKitRecordBuilder().setKind("SubResources "), true, false},
        {"undecodable kind",
         WebKitRecordBuilder().setRawString(Field::Kind,
                                            WebKitRecordBuilder::encodeRawString(2, 1, "\xC3\x28")),
         true, false},
        {"null MIME type", WebKitRecordBuilder().setMimeType(std::nullopt).setTrailer(tail), false, false},
        {"MIME type with length 0xFFFFFFFF and a flag",
         WebKitRecordBuilder().setRawString(Field::MimeType,
                                            WebKitRecordBuilder::encodeRawString(0xFFFFFFFF, 1, tail)),
         false, false},
        {"URL not valid UTF-8",
         WebKitRecordBuilder().setRawString(Field::Url, WebKitRecordBuilder::encodeRawString(3, 1,
                                                                                             "a\xFF"
                                                                                             "b")),
         false, false},
        {"URL with an unpaired surrogate",
         WebKitRecordBuilder().setRawString(
             Field::Url, WebKitRecordBuilder::encodeRawString(1, 0, QByteArray("\x00\xD8", 2))),
         false, false},
        {"MIME type not valid UTF-8",
         WebKitRecordBuilder().setRawString(Field::MimeType,
                                            WebKitRecordBuilder::encodeRawString(2, 1, "\xE2\x82")),
         false, false},
        {"URL with length 0xFFFFFFFF",
         WebKitRecordBuilder().setRawString(Field::Url,
                                            WebKitRecordBuilder::encodeRawString(0xFFFFFFFF, 1, "https://x")),
         false, true},
        {"16-bit URL longer than the file",
         WebKitRecordBuilder().setRawString(
             Field::Url, WebKitRecordBuilder::encodeRawString(0x80000000, 0, QByteArray("h\0", 2))),
         false, true},
        {"partition with length 0xFFFFFFFF",
         WebKitRecordBuilder().setRawString(Field::Partition,
                                            WebKitRecordBuilder::encodeRawString(0xFFFFFFFF, 0, {})),
         false, true},
    };
    // A skipped record and a failed one both give nullptr; only the logged expectation tells them
    // apart.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList logged;
        const auto item = read(c.builder.record(), &logged);
        EXPECT_EQ(item != nullptr, c.listed);
        EXPECT_EQ(logged, c.logged ? QStringList{exceptionLine()} : QStringList());
    }
}

TEST_F(WebKitReader, FilesThatCannotBeReadAreNotListedAndLogged)
{
    const QString missing = dir_.filePath("missing");
    const QString pipe = dir_.filePath("pipe");
    // A FIFO, a missing path and the temporary directory itself each must give nullptr and log one
    // line naming that exact path.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString &path : {missing, pipe, dir_.path()}) {
        SystemLogCapture capture;
        EXPECT_EQ(WebKitCacheItem::fromPath(path), nullptr);
        EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("Exception PATH ") + path});
    }
}

TEST_F(WebKitReader, SizeIsUnsignedAndTheDateIsTheFileModificationTime)
{
    // The stored body size is all ones, 0xFFFFFFFFFFFFFFFF. Both bodySize and size must return
    // 18446744073709551615 rather than a negative value, so the field is kept unsigned all the
    // way.
    const QString path =
        write(WebKitRecordBuilder().setStoredBodySize(0xFFFFFFFFFFFFFFFFull).record(), QStringLiteral("big"));
    // The modification time is set after writing and includes milliseconds (…123). date() must
    // match exactly, so it comes from the file system, not from the record bytes.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1600000000123);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();

    const auto item = WebKitCacheItem::fromPath(path);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->bodySize(), 18446744073709551615ull);
    EXPECT_EQ(item->size().toULongLong(), 18446744073709551615ull);
    EXPECT_EQ(item->date(), when);
}

TEST_F(WebKitReader, IconComesFromTheTypeOrElseFromTheFileName)
{
    // A known type decides the extension even when the URL says gif. With no type, or an unknown
    // one, the extension comes from the URL's file name with the query ignored. A URL ending in a
    // slash gives an empty extension.
    const struct {
        const char *url;
        std::optional<QString> type;
        const char *extension;
    } cases[] = {
        {"https://a.example/picture", QStringLiteral("image/png"), "png"},
        {"https://a.example/picture.gif", QStringLiteral("image/png"), "png"},
        {"https://a.example/picture.gif", QString(), "gif"},
        {"https://a.example/picture.gif?x=1", QStringLiteral("application/x-no-such-type"), "gif"},
        {"https://a.example/folder/", QString(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const auto item = read(WebKitRecordBuilder().setUrl(c.url).setMimeType(c.type).record());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->iconExtension(), c.extension);
        // An empty filter accepts every item. The "^image/" pattern accepts only items whose type
        // is image/png, even when the URL ends in .gif.
        EXPECT_EQ(item->isValidForTypeFilter(QString()), true);
        EXPECT_EQ(item->isValidForTypeFilter(QStringLiteral("^image/")),
                  c.type == QStringLiteral("image/png"));
    }
}

TEST_F(WebKitReader, SecondReadingFollowsTheLayoutOfRealRecords)
{
    const QString url = QStringLiteral("https://cdn.example/app.js");
    // Each case changes a part of the head other than the URL and MIME type: a component block of
    // some size, a range string, or a null partition. The shared URL, type and 700-byte body must
    // then come back with nothing logged.
    const struct {
        const char *name;
        WebKitRecordBuilder builder;
    } cases[] = {
        {"version 9 with a 42-byte component block",
         WebKitRecordBuilder().setVersion(9).setComponentBlockSize(42)},
        {"late version 11 with a 38-byte block",
         WebKitRecordBuilder().setVersion(11).setComponentBlockSize(38)},
        {"version 13 without a block", WebKitRecordBuilder().setVersion(13).setComponentBlockSize(0)},
        {"range request at version 16",
         WebKitRecordBuilder().setVersion(16).setRangeString(QStringLiteral("bytes=0-1238"))},
        {"range request at version 11",
         WebKitRecordBuilder().setVersion(11).setRangeString(QStringLiteral("bytes=0-1"))},
        {"null partition", WebKitRecordBuilder().setVersion(12).setRawString(
                               WebKitRecordBuilder::Field::Partition, WebKitRecordBuilder::nullString())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy is needed because cases is const and the setters change the builder they are
        // called on.
        WebKitRecordBuilder builder = c.builder;
        // Set after the case's own settings, so every case ends with the same URL, type and body
        // to compare against.
        builder.setUrl(url)
            .setMimeType(QStringLiteral("application/javascript"))
            .setBody(QByteArray(700, 'j'));
        QStringList logged;
        const auto item = read(builder.record(), &logged);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->url(), url);
        EXPECT_EQ(item->type(), QStringLiteral("application/javascript"));
        EXPECT_EQ(item->bodySize(), 700u);
        EXPECT_TRUE(logged.isEmpty());
    }
}

TEST(WebKitMimeType, WellFormedMeansTypeSlashSubtypeOfTokens)
{
    // Both the type and the subtype must be non-empty runs of token characters around a single
    // slash.
    for (const char *good : {"text/css", "image/svg+xml", "binary/octet-stream", "application/x-font-woff"})
        EXPECT_TRUE(WebKitRecordReader::isWellFormedMimeType(QString::fromLatin1(good))) << good;
    // Rejects an empty string, a missing slash, an empty side, a blank, a control character and a
    // non-ASCII type.
    for (const char *bad : {"", "text", "/css", "text/", "text/c ss", "te\x01xt/css", "\xC3\xA9/x"})
        EXPECT_FALSE(WebKitRecordReader::isWellFormedMimeType(QString::fromUtf8(bad))) << bad;
}
