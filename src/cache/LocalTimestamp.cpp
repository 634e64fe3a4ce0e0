#include "cache/LocalTimestamp.h"

#include <QHash>

#include <optional>

namespace tessaly {

namespace {

constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr qsizetype kOffsetsKept = 4096;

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
    if (!start.isValid() || !end.isValid() || start.offsetFromUtc() != end.offsetFromUtc() ||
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
    const qint64 hourKey = date.toJulianDay() * 24 + *hour;
    auto found = offsets.constFind(hourKey);
    if (found == offsets.constEnd()) {
        if (offsets.size() >= kOffsetsKept)
            offsets.clear();
        found = offsets.insert(hourKey, offsetForHour(date, *hour));
    }
    if (!*found)
        return QDateTime::fromString(text.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUTC();
    const qint64 localSeconds =
        (date.toJulianDay() - kUnixEpochJulianDay) * 86400 + *hour * 3600 + *minute * 60 + *second;
    return QDateTime::fromSecsSinceEpoch(localSeconds - **found, Qt::UTC);
}

} // namespace tessaly
