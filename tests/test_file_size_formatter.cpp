/*
 * Tests for FileSizeFormatter in both directions: turning a QVariant byte count into display text,
 * and reading text back as a double. Text shows bytes below a thousand, then KB, MB and finally
 * GB, each step dividing by 1024. Reading takes only the leading number, ignores any unit after
 * it, and multiplies by 1024. Absent input is treated separately: a null QVariant throws, and a
 * null QString reads nothing.
 */
#include "ui/FileSizeFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace tessaly;

namespace {

struct SizeCase {
    QVariant value;
    const char *text;
};

TEST(FileSizeFormatter, ShowsByteCountsInTheUnitBelowAThousand)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // Each unit starts at a thousand of the one below while dividing by 1024: 1023999 bytes is
    // 999.999 KB, shown as "1000 KB", and 1024000 bytes is 0.977 MB, shown as "1.0 MB". GB is the
    // largest unit, so the largest quint64 prints as 17179869184.0 GB. Text and byte arrays give
    // "--" even when they hold digits.
    const SizeCase cases[] = {
        {QVariant(0), "Zero bytes"},
        {QVariant(-0.0), "Zero bytes"},
        {QVariant(1), "1 byte"},
        {QVariant(2), "2 bytes"},
        {QVariant(999), "999 bytes"},
        {QVariant(1000), "1 KB"},
        {QVariant(1023), "1 KB"},
        {QVariant(1536), "2 KB"},
        {QVariant(2560), "2 KB"}, // a tie goes to the even digit
        {QVariant(1023999), "1000 KB"},
        {QVariant(1024000), "1.0 MB"},
        {QVariant(1048576), "1.0 MB"},
        {QVariant(qint64(1048576000)), "1.0 GB"},
        {QVariant(qint64(1000000000000)), "931.3 GB"},
        {QVariant(qint64(5497558138880)), "5120.0 GB"},
        {QVariant(quint64(18446744073709551615ULL)), "17179869184.0 GB"},
        {QVariant(-5), "-5 bytes"},
        {QVariant(0.4), "0 bytes"},
        {QVariant(999.5), "1000 bytes"},
        {QVariant(true), "1 byte"},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), "nan GB"},
        {QVariant(-std::numeric_limits<double>::quiet_NaN()), "nan GB"},
        {QVariant(infinity), "inf GB"},
        {QVariant(-infinity), "-inf bytes"},
        {QVariant(QStringLiteral("12")), "--"},
        {QVariant(QByteArray("12")), "--"},
    };
    const FileSizeFormatter formatter;
    for (const SizeCase &c : cases)
        EXPECT_EQ(formatter.stringForObjectValue(c.value).toStdString(), c.text)
            << c.value.toString().toStdString();
}

TEST(FileSizeFormatter, RefusesAnAbsentValue)
{
    // An invalid QVariant gives no text at all; it throws std::invalid_argument with this exact
    // message.
    try {
        FileSizeFormatter().stringForObjectValue(QVariant());
        FAIL() << "no exception";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "Nil argument");
    }
}

TEST(FileSizeFormatter, ReadsTheLeadingNumberAsKilobytes)
{
    // The leading number is read in the manner of strtod and scaled by 1024: "1.5 MB" gives 1.5 ×
    // 1024 = 1536, and " 3e2" gives 300 × 1024 = 307200. Reading stops at the first character that
    // cannot continue the number, so "-1,5" reads -1, or -1024, and "7e" reads 7. A text that is
    // not a number, "nan" included, reads 0.
    const struct {
        QString text;
        double bytes;
    } cases[] = {
        {QStringLiteral(""), 0},
        {QStringLiteral("2"), 2048},
        {QStringLiteral("1.5 MB"), 1536},
        {QStringLiteral("1 byte"), 1024},
        {QStringLiteral("2 KB"), 2048},
        {QStringLiteral("--"), 0},
        {QStringLiteral(" 3e2"), 307200},
        {QStringLiteral("+.5x"), 512},
        {QStringLiteral("-1,5"), -1024},
        {QStringLiteral("nan"), 0},
        {QStringLiteral("7e"), 7168},
        {QStringLiteral("\t 4.25e-1"), 435.2},
        // Beyond a double's range the reading saturates as the C library's does.
        {QStringLiteral("1e999"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("-1e999 KB"), -std::numeric_limits<double>::infinity()},
        {QStringLiteral("1e-999"), 0},
    };
    const FileSizeFormatter formatter;
    for (const auto &c : cases) {
        QVariant value;
        ASSERT_TRUE(formatter.getObjectValue(value, c.text)) << c.text.toStdString();
        EXPECT_EQ(value.typeId(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(value.toDouble(), c.bytes) << c.text.toStdString();
    }
}

TEST(FileSizeFormatter, ReadsNothingFromAnAbsentText)
{
    // A null QString makes the read fail and leaves the variant holding 42, while the empty but
    // non-null "" above reads as 0.
    QVariant value(42);
    EXPECT_FALSE(FileSizeFormatter().getObjectValue(value, QString()));
    EXPECT_EQ(value, QVariant(42));
}

} // namespace
