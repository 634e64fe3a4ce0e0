#include "ui/FileSizeFormatter.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <locale.h>
#ifdef __APPLE__
#include <xlocale.h>
#endif

namespace tessaly {

namespace {

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// printf's "%.Nf" in the C locale whatever the user's locale, so that sizes read the same
// everywhere; a NaN prints without the sign the hardware may have given it.
QString fixed(double value, int decimals, const char *unit)
{
    if (std::isnan(value))
        value = std::abs(value);
    char digits[400];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(digits, result.ptr - digits) + QLatin1Char(' ') + QLatin1String(unit);
}

} // namespace

QString FileSizeFormatter::stringForObjectValue(const QVariant &value) const
{
    if (!value.isValid())
        throw std::invalid_argument("Nil argument");
    if (!isNumber(value))
        return QStringLiteral("--");
    const double bytes = value.toDouble();
    if (bytes == 0)
        return QStringLiteral("Zero bytes");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return fixed(bytes, 0, "bytes");
    // Multiplying by 2^-10 is exact, unlike a division by 1024 written out in decimal steps.
    const double kilobytes = bytes * 0.0009765625;
    if (kilobytes < 1000)
        return fixed(kilobytes, 0, "KB");
    const double megabytes = kilobytes * 0.0009765625;
    if (megabytes < 1000)
        return fixed(megabytes, 1, "MB");
    return fixed(megabytes * 0.0009765625, 1, "GB");
}

bool FileSizeFormatter::getObjectValue(QVariant &value, const QString &string) const
{
    if (string.isNull())
        return false;
    static const QRegularExpression leadingNumber(
        QStringLiteral(R"(^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))"));
    // The C library's reading in the C locale: "." whatever the user's locale, and a number beyond
    // a double's range saturates to infinity (or to zero) instead of being lost.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    double number = 0;
    const QRegularExpressionMatch match = leadingNumber.match(string);
    if (match.hasMatch())
        number = strtod_l(match.captured(1).toLatin1().constData(), nullptr, cLocale);
    value = number * 1024;
    return true;
}

} // namespace tessaly
