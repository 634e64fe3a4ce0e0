#include "cache/LocalTimestamp.h"

#include <QHash>

#include <chrono>
#include <optional>

namespace tessaly {

namespace {

constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr qsizetype kOffsetsKept = 4096;
// Offsets are worked out again after this long, so that a change of the system's zone is followed.
constexpr std::chrono::seconds kOffsetLifetime(1);

std::optional<int> digits(QStringView text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The zone's offset from UTC in seconds for the whole local hour that begins at date and hour; none
// when the offset changes within that hour.
std::optional<int> offsetForHour(QDate date, int hour)
{
    const QDateTime start(date, QTime(hour, 0, 0));
    const QDateTime end(date, QTime(hour, 59, 59));
    // A time that the zone skips may come back moved; such an hour is left to QDateTime.
    if (!start.isValid() || !end.isValid() || start.time() != QTime(hour, 0, 0) ||
        end.time() != QTime(hour, 59, 59) || start.offsetFromUtc() != end.offsetFromUtc() ||
        end.toSecsSinceEpoch() - start.toSecsSinceEpoch() != 3599)
        return std::nullopt;
    return start.offsetFromUtc();
}

} // namespace

QDateTime LocalTimestamp::parse(QStringView text)
{
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' ||
        text[16] != u':')
        return {};
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return {};
    const QDate date(*year, *month, *day);
    if (!date.isValid() || !QTime::isValid(*hour, *minute, *second))
        return {};

    thread_local QHash<qint64, std::optional<int>> offsets;
    thread_local std::chrono::steady_clock::time_point offsetsSince;
    const auto now = std::chrono::steady_clock::now();
    if (now - offsetsSince > kOffsetLifetime || offsets.size() >= kOffsetsKept) {
        offsets.clear();
        offsetsSince = now;
    }
    const qint64 hourKey = date.toJulianDay() * 24 + *hour;
    auto found = offsets.constFind(hourKey);
    if (found == offsets.constEnd())
        found = offsets.insert(hourKey, offsetForHour(date, *hour));
    if (!*found) {
        // An invalid local time would come back from toUTC() as a valid time in UTC.
        const QDateTime local = QDateTime::fromString(text.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return local.isValid() ? local.toUTC() : QDateTime();
    }
    const qint64 localSeconds =
        (date.toJulianDay() - kUnixEpochJulianDay) * 86400 + *hour * 3600 + *minute * 60 + *second;
    return QDateTime::fromSecsSinceEpoch(localSeconds - **found, Qt::UTC);
}

} // namespace tessaly
