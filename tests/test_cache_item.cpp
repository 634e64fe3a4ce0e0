// The row reader: what one Cache.db row makes of a cache item, damaged rows included.
#include "cache/CacheItem.h"
#include "cache/DatabaseManager.h"
#include "cache/Util.h"
#include "cachewriter/CacheDbBuilder.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"
#include "support/ApplicationCacheTest.h"
#include "support/DatabaseFixture.h"
#include "support/RawBinaryPropertyList.h"

#include <QDir>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

// The one line the reader logs when a response object cannot be parsed as a property list. The
// cases below count it.
const QString kPlistError = QStringLiteral("Error reading plist");

// builder_ and makeCache come from ApplicationCacheTest. Each test makes a cache of one layout,
// adds entries through the builder and reads them back here.
class RowReader : public ApplicationCacheTest {
protected:
    // Every row of a query, each read by the row reader, under the database lock as the search does.
    std::vector<std::shared_ptr<CacheItem>> readRows(const QString &sql)
    {
        DatabaseManager &manager = DatabaseManager::sharedManager();
        // The manager's lock is held across open, every step and close, so no other user of the
        // shared database object can interleave.
        std::lock_guard lock(manager.lock());
        SqliteDatabase &db = manager.database();
        EXPECT_TRUE(db.open());
        std::vector<std::shared_ptr<CacheItem>> items;
        // A null result gives no items. The error check below then fails the test and shows the
        // message.
        if (auto rows = db.executeQuery(sql)) {
            while (rows->next())
                items.push_back(CacheItem::fromResultSet(*rows));
        }
        // An error while stepping fails the test, even if some rows were read before it.
        EXPECT_FALSE(db.hadError()) << db.lastErrorMessage().toStdString();
        db.close();
        return items;
    }

    // The entry's row with the columns of the search query for the current layout.
    std::shared_ptr<CacheItem> readEntry(qint64 entryId)
    {
        // Only layouts with a receiver table can join it, and only the on-disk layout has an
        // isDataOnFS column. Each is named in the query only where it exists.
        const bool receiverTable = builder_->layout() != CacheDbLayout::TwoTables;
        const bool dataOnFS = builder_->layout() == CacheDbLayout::ReceiverTableWithDataOnFS;
        // For ReceiverTable, the first placeholder stays empty, the second adds
        // cfurl_cache_receiver_data AS C, and the third joins C on entry_ID. For TwoTables, the
        // last two are empty as well.
        const QString sql =
            QStringLiteral(
                "SELECT A.entry_ID, request_key, time_stamp, response_object, receiver_data%1 FROM "
                "cfurl_cache_response AS A, cfurl_cache_blob_data AS B%2 WHERE A.entry_ID = B.entry_ID%3 "
                "AND A.entry_ID = %4")
                .arg(dataOnFS ? QStringLiteral(", isDataOnFS") : QString(),
                     receiverTable ? QStringLiteral(", cfurl_cache_receiver_data AS C") : QString(),
                     receiverTable ? QStringLiteral(" AND A.entry_ID = C.entry_ID") : QString())
                .arg(entryId);
        const auto items = readRows(sql);
        // Exactly one row per entry is expected. Null is returned only when there was none, so the
        // caller's ASSERT_TRUE stops that case.
        EXPECT_EQ(items.size(), 1u);
        return items.empty() ? nullptr : items.front();
    }

    std::shared_ptr<CacheItem> addAndRead(const CacheDbEntry &entry)
    {
        // addEntry gives a negative id when it fails, and the builder's error text is shown.
        const qint64 id = builder_->addEntry(entry);
        EXPECT_GE(id, 0) << builder_->errorString().toStdString();
        return readEntry(id);
    }
};

constexpr CacheDbLayout kLayouts[] = {CacheDbLayout::TwoTables, CacheDbLayout::ReceiverTable,
                                      CacheDbLayout::ReceiverTableWithDataOnFS};

TEST_F(RowReader, ReadsAnEntryInEveryLayout)
{
    for (const CacheDbLayout layout : kLayouts) {
        makeCache(layout);
        CacheDbEntry entry;
        // The bracketed suffix is dropped from the URL. The file name is the last path segment
        // without its query.
        entry.requestKey = QStringLiteral("https://host/img/photo.png?w=2[https://partition.example/]");
        entry.timeStamp = QStringLiteral("2020-07-06 07:45:02");
        entry.headers = {{QStringLiteral("Content-Type"), QStringLiteral("image/png")},
                         {QStringLiteral("Content-Length"), QStringLiteral("512")}};
        entry.body = QByteArray("body");
        SystemLogCapture log;
        const auto item = addAndRead(entry);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->url(), QStringLiteral("https://host/img/photo.png?w=2"));
        EXPECT_EQ(item->filename(), QStringLiteral("photo.png"));
        EXPECT_EQ(item->dateString(), QStringLiteral("2020-07-06 07:45:02"));
        // The size is the stated Content-Length of 512, not the four-byte body.
        EXPECT_EQ(item->size(), 512);
        EXPECT_EQ(item->type(), QStringLiteral("image/png"));
        EXPECT_EQ(item->iconExtension(), QStringLiteral("png"));
        // The first entry of a fresh cache has id 1.
        EXPECT_EQ(item->entryId(), std::optional<qint32>(1));
        EXPECT_TRUE(item->fsCachedDataPath().isEmpty());
        // A well-formed row logs nothing.
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

TEST_F(RowReader, StatedLengthOrBodyByteCount)
{
    makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    // The 10-byte body is the size whenever no usable length is stated.
    const QByteArray body(10, 'x');
    // The header name is matched exactly, so "content-length" falls back to the body, and a stated
    // 0 falls back as well. Text is read leniently: leading spaces, a sign and trailing words are
    // allowed ("  +42 bytes" gives 42), and values are clamped to 32 bits. A number is truncated
    // (12.9 gives 12), while a byte array or a list falls back.
    const struct {
        const char *key;
        QVariant value;
        qint64 expected;
    } cases[] = {
        {"Content-Length", QStringLiteral("512"), 512},
        {"Content-Length", QStringLiteral("0"), 10},
        {"content-length", QStringLiteral("512"), 10},
        {"Content-Length", QStringLiteral("99999999999"), std::numeric_limits<qint32>::max()},
        {"Content-Length", QStringLiteral("-99999999999"), std::numeric_limits<qint32>::min()},
        {"Content-Length", QStringLiteral("-5"), -5},
        {"Content-Length", QStringLiteral("  +42 bytes"), 42},
        {"Content-Length", QStringLiteral("abc"), 10},
        {"Content-Length", QStringLiteral(""), 10},
        {"Content-Length", QVariant(qint64(77)), 77},
        {"Content-Length", QVariant(12.9), 12},
        {"Content-Length", QVariant(QByteArray("512")), 10},
        {"Content-Length", QVariant(QVariantList{512}), 10},
    };
    for (const auto &c : cases) {
        CacheDbEntry entry;
        // &c - cases is the case's index, which keeps each request key distinct.
        entry.requestKey = QStringLiteral("https://host/%1").arg(&c - cases);
        entry.headers = {{QString::fromLatin1(c.key), c.value}};
        entry.body = body;
        const auto item = addAndRead(entry);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->size(), c.expected) << c.key << " " << c.value.toString().toStdString();
    }

    // An entry with no body and no headers has size 0.
    CacheDbEntry nullBody;
    nullBody.requestKey = QStringLiteral("https://host/null-body");
    const auto item = addAndRead(nullBody);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size(), 0);
}

TEST_F(RowReader, ContentTypeIsKeptWholeAndTheIconFallsBackToTheFileName)
{
    makeCache(CacheDbLayout::ReceiverTable);
    // Content-Type is kept whole, parameters included, and a type that is not text reads as empty.
    // As the cases show, image/png gives png even on a .css file, text/html with a charset leaves
    // .js, and a file name without an extension takes html from text/html.
    const struct {
        const char *url;
        QVariant contentType;
        const char *expectedType, *iconExtension;
    } cases[] = {
        {"https://host/app.js", QStringLiteral("text/html; charset=utf-8"), "text/html; charset=utf-8", "js"},
        {"https://host/page", QStringLiteral("text/html"), "text/html", "html"},
        {"https://host/style.css", QStringLiteral("image/png"), "image/png", "png"},
        {"https://host/style.css", QVariant(qint64(3)), "", "css"},
        {"https://host/noext", QVariant(), "", ""},
    };
    for (const auto &c : cases) {
        CacheDbEntry entry;
        // The fragment with the case index keeps the two style.css request keys distinct.
        entry.requestKey = QString::fromUtf8(c.url) + QStringLiteral("#%1").arg(&c - cases);
        // The last case has no valid type, so it gets no Content-Type header at all.
        if (c.contentType.isValid())
            entry.headers = {{QStringLiteral("Content-Type"), c.contentType}};
        const auto item = addAndRead(entry);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->type(), QString::fromUtf8(c.expectedType)) << c.url;
        EXPECT_EQ(item->iconExtension(), QString::fromUtf8(c.iconExtension)) << c.url;
    }
}

// count arrays, each the only element of the one around it.
QByteArray nestedArrays(int count)
{
    RawBinaryPropertyList list(4);
    for (int i = 0; i < count; ++i)
        list.add(i + 1 < count ? list.array({quint64(i + 1)}) : list.array({}));
    return list.bytes();
}

TEST_F(RowReader, DamagedResponseObjectsGiveAnItemWithoutHeaders)
{
    makeCache(CacheDbLayout::TwoTables);
    const QVariantMap headers{{QStringLiteral("Content-Type"), QStringLiteral("image/png")},
                              {QStringLiteral("Content-Length"), QStringLiteral("99")}};
    // Each damaged form must still give an item with an empty type, the 7-byte body as its size
    // and the gif extension from the URL. The plist line is logged only when parsing fails. A list
    // that parses but lacks the shape, because its root is not a dictionary, it has no Array, the
    // Array is not a list, or the fifth element is missing or is not a dictionary, logs nothing.
    const struct {
        const char *name;
        QByteArray responseObject;
        bool logged;
    } cases[] = {
        {"NULL", QByteArray(), true},
        {"empty", QByteArray(""), true},
        {"not a property list", QByteArray("bplist00 this is not one"), true},
        {"truncated",
         CacheDbBuilder::responseObject({{QStringLiteral("Content-Length"), QStringLiteral("99")}}).left(40),
         true},
        {"nested 100,000 deep", nestedArrays(100000), true},
        {"nested 200,000 deep in XML",
         "<plist>" + QByteArray("<array>").repeated(200000) + QByteArray("</array>").repeated(200000) +
             "</plist>",
         true},
        {"root is a UTF-16 text with a NUL",
         QByteArray::fromHex(
             "62706c69737430306200e9000008000000000000010100000000000000010000000000000000000000000000000d"),
         false},
        {"root is an array", CacheDbBuilder::binaryPropertyList(QVariantList{1, 2, 3, 4, headers}), false},
        {"no Array", CacheDbBuilder::binaryPropertyList(QVariantMap{{QStringLiteral("Version"), 1}}), false},
        {"Array is text",
         CacheDbBuilder::binaryPropertyList(QVariantMap{{QStringLiteral("Array"), QStringLiteral("x")}}),
         false},
        {"four elements",
         CacheDbBuilder::binaryPropertyList(
             QVariantMap{{QStringLiteral("Array"), QVariantList{1, 2, 3, headers}}}),
         false},
        {"fifth is text",
         CacheDbBuilder::binaryPropertyList(
             QVariantMap{{QStringLiteral("Array"), QVariantList{1, 2, 3, 4, QStringLiteral("h"), headers}}}),
         false},
    };
    for (const auto &c : cases) {
        CacheDbEntry entry;
        entry.requestKey = QStringLiteral("https://host/%1/file.gif").arg(QString::fromUtf8(c.name));
        entry.responseObject = c.responseObject;
        entry.body = QByteArray(7, 'b');
        SystemLogCapture log;
        const auto item = addAndRead(entry);
        ASSERT_TRUE(item) << c.name;
        EXPECT_EQ(log.count(kPlistError), c.logged ? 1 : 0) << c.name;
        // The plist line must be the only line logged, and only in the cases marked as logged.
        EXPECT_EQ(log.lines().size(), c.logged ? 1 : 0) << c.name;
        EXPECT_TRUE(item->type().isEmpty()) << c.name;
        EXPECT_EQ(item->size(), 7) << c.name;
        EXPECT_EQ(item->iconExtension(), QStringLiteral("gif")) << c.name;
    }

    // An XML property list reads as well as a binary one.
    CacheDbEntry xml;
    xml.requestKey = QStringLiteral("https://host/xml");
    // The reader takes the headers from the fifth element of the Array. The four integers before
    // it are not used for the type.
    xml.responseObject = QByteArray(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Array</key><array>"
        "<integer>0</integer><integer>0</integer><integer>0</integer><integer>0</integer><dict>"
        "<key>Content-Type</key><string>font/woff2</string></dict></array></dict></plist>");
    const auto item = addAndRead(xml);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->type(), QStringLiteral("font/woff2"));
}

TEST_F(RowReader, HeaderNamesWithANulAreNamesOfTheirOwn)
{
    makeCache(CacheDbLayout::TwoTables);
    using Raw = RawBinaryPropertyList;
    // The list is built by hand: two header names differ only by a trailing NUL, with the UTF-16
    // one mapping to font/woff2 and the ASCII one to text/css. The reader must keep them as
    // separate keys, so the Content-Type reads text/css.
    Raw list;
    // Used as each of the four leading Array elements.
    const quint64 zero = list.add(QByteArray::fromHex("1000"));
    const quint64 arrayKey = list.add(Raw::ascii("Array"));
    const quint64 nulName = list.add(Raw::utf16(std::u16string(u"Content-Type\0", 13)));
    const quint64 name = list.add(Raw::ascii("Content-Type"));
    const quint64 font = list.add(Raw::utf16(u"font/woff2"));
    const quint64 css = list.add(Raw::ascii("text/css"));
    const quint64 headers = list.add(list.dictionary({{nulName, font}, {name, css}}));
    const quint64 array = list.add(list.array({zero, zero, zero, zero, headers}));
    // The root is a dictionary whose only key, Array, holds the five-element array.
    list.setRoot(list.add(list.dictionary({{arrayKey, array}})));

    CacheDbEntry entry;
    entry.requestKey = QStringLiteral("https://host/site.css");
    entry.responseObject = list.bytes();
    SystemLogCapture log;
    const auto item = addAndRead(entry);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->type(), QStringLiteral("text/css"));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(RowReader, ColumnsThatAreNullOrOddStillGiveAnItem)
{
    makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    SystemLogCapture log;
    // A row of NULLs plus three odd rows. The NULL and one-byte response objects all fail to
    // parse, giving 4 log lines. None of the timestamps, with a T separator, missing seconds or a
    // word, is in the accepted form, so no item has a date.
    const auto items = readRows(QStringLiteral(
        "SELECT NULL AS entry_ID, NULL AS request_key, NULL AS time_stamp, NULL AS response_object, "
        "NULL AS receiver_data, NULL AS isDataOnFS "
        "UNION ALL SELECT 3, 'https://h/a[b][c]', '2020-07-06T07:45:02', X'00', X'0102', 0 "
        "UNION ALL SELECT 4, 'https://h/b', '2020-07-06 07:45', NULL, NULL, 0 "
        "UNION ALL SELECT 5, 'https://h/c', 'yesterday', NULL, NULL, 0"));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[0]->url().isEmpty());
    EXPECT_TRUE(items[0]->filename().isEmpty());
    EXPECT_EQ(items[0]->size(), 0);
    // A NULL entry_ID reads as 0, not as a missing id.
    EXPECT_EQ(items[0]->entryId(), std::optional<qint32>(0));
    // The URL is cut at the first bracket.
    EXPECT_EQ(items[1]->url(), QStringLiteral("https://h/a"));
    // The size falls back to the two bytes of receiver data.
    EXPECT_EQ(items[1]->size(), 2);
    for (const auto &item : items) {
        EXPECT_FALSE(item->date().isValid());
        EXPECT_TRUE(item->dateString().isEmpty());
        EXPECT_TRUE(item->type().isEmpty());
    }
    EXPECT_EQ(log.count(kPlistError), 4);
}

TEST_F(RowReader, BodyFileNames)
{
    makeCache(CacheDbLayout::ReceiverTableWithDataOnFS);
    // Body files sit in the fsCachedData folder under the cache path.
    const QString bodies = QDir(Util::safariCachePath()).filePath(QStringLiteral("fsCachedData"));
    // A name gets a path only when isDataOnFS is set and it is one non-empty path component. ".",
    // "..", any "/", invalid UTF-8 and a NUL are refused. Non-ASCII letters and a leading
    // byte-order mark are kept.
    const struct {
        QByteArray name;
        bool isDataOnFS;
        bool hasPath;
    } cases[] = {
        {"0B9A5EBC-7513-42FF-9796-EAA15C497351", true, true},
        {"naïve name", true, true},
        {"0B9A5EBC-7513-42FF-9796-EAA15C497351", false, false},
        {"", true, false},
        {".", true, false},
        {"..", true, false},
        {"../Cache.db", true, false},
        {"a/b", true, false},
        {"/etc/passwd", true, false},
        {QByteArray("\xff\xfe", 2), true, false},
        {QByteArray("a\0b", 3), true, false},
        // A leading byte-order mark belongs to the name.
        {QByteArray("\xEF\xBB\xBFmarked"), true, true},
    };
    for (const auto &c : cases) {
        CacheDbEntry entry;
        entry.requestKey = QStringLiteral("https://host/%1").arg(&c - cases);
        entry.isDataOnFS = c.isDataOnFS;
        entry.fsCachedDataName = c.name;
        entry.body = QByteArray(1000, 'z');
        // A case without a path is sized by its receiver data, which holds these name bytes.
        if (!c.isDataOnFS)
            entry.body = c.name;
        const auto item = addAndRead(entry);
        ASSERT_TRUE(item);
        // ConvertInitialBom turns a leading byte-order mark into a character instead of dropping
        // it, so the expected name keeps the mark as the reader does.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString expected = c.hasPath ? QDir(bodies).filePath(decoder(c.name)) : QString();
        EXPECT_EQ(item->fsCachedDataPath(), expected) << c.name.toStdString();
        // Without a stated length an on-disk body shows the body file's size, not the name's length.
        EXPECT_EQ(item->size(), c.hasPath ? 1000 : c.name.size()) << c.name.toStdString();
    }

    CacheDbEntry stated;
    stated.requestKey = QStringLiteral("https://host/stated");
    stated.isDataOnFS = true;
    stated.fsCachedDataName = "STATED";
    stated.body = QByteArray(1000, 'z');
    stated.headers = {{QStringLiteral("Content-Length"), QStringLiteral("5")}};
    auto item = addAndRead(stated);
    ASSERT_TRUE(item);
    // A stated length of 5 wins over the 1000-byte file.
    EXPECT_EQ(item->size(), 5);

    CacheDbEntry missing = stated;
    missing.requestKey = QStringLiteral("https://host/missing");
    missing.fsCachedDataName = "MISSING";
    // No file is written. The path is still formed from the name, but the size is 0, not the
    // name's length.
    missing.writeBodyFile = false;
    missing.headers.clear();
    item = addAndRead(missing);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->fsCachedDataPath(), QDir(bodies).filePath(QStringLiteral("MISSING")));
    EXPECT_EQ(item->size(), 0);
}

TEST_F(RowReader, IsDataOnFSIsNotReadWhereTheDatabaseHasNoSuchColumn)
{
    makeCache(CacheDbLayout::ReceiverTable);
    // The layout has no such column, so the isDataOnFS of 1 in the query is ignored. The receiver
    // data "NAME" is then the body, and the size is its 4 bytes.
    const auto items = readRows(QStringLiteral(
        "SELECT 1 AS entry_ID, 'https://h/x' AS request_key, '2020-07-06 07:45:02' AS time_stamp, "
        "NULL AS response_object, CAST('NAME' AS BLOB) AS receiver_data, 1 AS isDataOnFS"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0]->fsCachedDataPath().isEmpty());
    EXPECT_EQ(items[0]->size(), 4);
}

TEST_F(RowReader, EntryNumbersOutside32BitsGiveNoEntryNumber)
{
    makeCache(CacheDbLayout::ReceiverTable);
    // The largest qint32 fits. One past it, 2^32 and 2^32 + 5 do not: truncating 2^32 + 5 would
    // give 5, so those rows give no id instead.
    const qint64 ids[] = {std::numeric_limits<qint32>::max(), qint64(std::numeric_limits<qint32>::max()) + 1,
                          qint64(1) << 32, (qint64(1) << 32) + 5};
    for (const qint64 id : ids) {
        CacheDbEntry entry;
        entry.requestKey = QStringLiteral("https://host/%1").arg(id);
        // The builder stores the entry under this exact id.
        entry.entryId = id;
        const auto item = addAndRead(entry);
        ASSERT_TRUE(item);
        const bool fits = id <= std::numeric_limits<qint32>::max();
        EXPECT_EQ(item->entryId(), fits ? std::optional<qint32>(qint32(id)) : std::nullopt) << id;
    }
}

} // namespace
