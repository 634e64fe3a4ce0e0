/*
 * Parses a leading decimal integer by hand, saturating instead of overflowing.
 */
#include "cache/LenientInteger.h"

#include <limits>

namespace tessaly {

qint64 LenientInteger::read(const QString &text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    bool negative = false;
    // A sign without digits reads as 0.
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+')))
        negative = text[at++] == QLatin1Char('-');
    // The magnitude saturates at the limit of its sign.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    for (; at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); ++at) {
        const quint64 digit = quint64(text[at].unicode() - '0');
        // Saturates exactly when value * 10 + digit would pass limit: with limit
        // 9223372036854775807, value 922337203685477580 and digit 8, (limit - 8) / 10 is
        // 922337203685477579, so value becomes limit.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    // 0 - value wraps in unsigned arithmetic, so the magnitude 2^63 becomes the smallest qint64.
    return negative ? qint64(0 - value) : qint64(value);
}

} // namespace tessaly
