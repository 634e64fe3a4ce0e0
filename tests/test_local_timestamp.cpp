#include "cache/LocalTimestamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

using namespace tessaly;

namespace {

// The row reader's time stamps read as QDateTime::fromString reads them, in zones whose offset
// changes by the hour and by the half hour, the hours of the change included, and after a change of
// the system's zone.
TEST(LocalTimestamp, ReadsAsTheDateTimeParserDoes)
{
    const char *const zones[] = {"Europe/Berlin", "Australia/Lord_Howe", "UTC"};
    const char *const texts[] = {
        "2024-07-06 07:45:02", "2024-01-01 00:00:00", "1970-01-01 00:00:00",  "2038-01-19 03:14:08",
        "2024-03-31 01:59:59", "2024-03-31 02:30:00", "2024-03-31 03:00:00", // Berlin's skipped hour
        "2024-10-27 02:30:00", "2024-10-27 03:00:00",                        // Berlin's repeated hour
        "2024-04-07 01:45:00", "2024-10-06 02:15:00",                        // Lord Howe's half hours
        "2024-02-29 12:00:00", "2023-02-29 12:00:00", "2024-13-01 00:00:00",  "2024-01-01 24:00:00",
        "2024-01-01 23:60:00", "2024-01-01T10:00:00", " 2024-01-01 10:00:00", "2024-01-01 10:00:00 ",
        "2024-1-01 10:00:00",  "0000-01-01 00:00:00", "2024-01-01 10:00:0x",  "",
    };
    const QByteArray savedZone = qgetenv("TZ");
    for (const char *zone : zones) {
        qputenv("TZ", zone);
        tzset();
        std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // offsets are kept for a second
        for (const char *text : texts) {
            const QString stamp = QString::fromLatin1(text);
            const QDateTime expected = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            const QDateTime read = LocalTimestamp::parse(stamp);
            EXPECT_EQ(read.isValid(), expected.isValid()) << zone << " " << text;
            if (expected.isValid()) {
                EXPECT_EQ(read.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch()) << zone << " " << text;
                EXPECT_EQ(read.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                          expected.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                    << zone << " " << text;
            }
        }
    }
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    tzset();
}

} // namespace
