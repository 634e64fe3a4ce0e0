// Record files written by real browsers, checked against what each is known to hold.
#include "cache/WebKitCacheItem.h"
#include "support/RealData.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

const QString kRealData = realDataFolder();

struct ExpectedRecord {
    // file is relative to the real data folder; kind, url, mimeType and bodySize come from columns
    // 2 to 5.
    QString file;
    QString kind;
    QString url;
    QString mimeType;
    quint64 bodySize = 0;
    bool bodyInRecord = false;
};

std::vector<ExpectedRecord> expectedRecords()
{
    std::vector<ExpectedRecord> records;
    // A missing table gives an empty list, which the size assertion in the test then fails.
    QFile table(kRealData + QStringLiteral("/records-expected.tsv"));
    if (!table.open(QIODevice::ReadOnly))
        return records;
    table.readLine(); // column names
    while (!table.atEnd()) {
        // Each line loses its last character, the newline, before splitting on tabs; rows with
        // fewer than seven columns are skipped, and column 1 is never read.
        const QStringList columns = QString::fromUtf8(table.readLine()).chopped(1).split(QLatin1Char('\t'));
        if (columns.size() < 7)
            continue;
        records.push_back({columns[0], columns[2], columns[3], columns[4], columns[5].toULongLong(),
                           columns[6] == QLatin1String("1")});
    }
    return records;
}

} // namespace

TEST(RealWebKitRecords, EveryResourceWithATypeGivesItsUrlTypeAndSize)
{
    TESSALY_SKIP_WITHOUT_REAL_DATA();
    const std::vector<ExpectedRecord> records = expectedRecords();
    ASSERT_EQ(records.size(), 184u);
    int listed = 0;
    for (const ExpectedRecord &expected : records) {
        SCOPED_TRACE(expected.file.toStdString());
        const auto item = WebKitCacheItem::fromPath(kRealData + QLatin1Char('/') + expected.file);
        // Records that are not a Resource, or whose MIME type is written as (null), must be
        // refused: 184 rows less 8 refused leave the 176 counted at the end.
        if (expected.kind != QLatin1String("Resource") || expected.mimeType == QLatin1String("(null)")) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        ++listed;
        EXPECT_EQ(item->url(), expected.url);
        EXPECT_EQ(item->type(), expected.mimeType);
        EXPECT_EQ(item->bodySize(), expected.bodySize);
        EXPECT_TRUE(item->date().isValid());
    }
    EXPECT_EQ(listed, 176);
}
