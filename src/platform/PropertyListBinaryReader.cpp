#include "platform/PropertyListBinaryReader.h"

#include "platform/PropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tessaly {

namespace {

constexpr QByteArrayView kMagic("bplist00");
constexpr quint64 kHeaderSize = 8;
constexpr quint64 kTrailerSize = 32;
// Seconds between 1970-01-01 and 2001-01-01, the epoch of binary dates.
constexpr double kEpochOffset = 978307200;
// About 300,000 years either way: far beyond any real date, well inside what QDateTime and qint64 hold.
constexpr double kLargestDateMSecs = 1e16;

enum Type : quint8 {
    Singleton = 0x0,
    Integer = 0x1,
    Real = 0x2,
    Date = 0x3,
    Data = 0x4,
    AsciiString = 0x5,
    Utf16String = 0x6,
    Uid = 0x8,
    Array = 0xA,
    Dictionary = 0xD,
};

enum Singleton : quint8 { Null = 0x0, False = 0x8, True = 0x9, Fill = 0xF };

// An unpaired surrogate would become a different character, or none, wherever the text goes next.
QString fromUtf16BigEndian(const char *data, quint64 count)
{
    QString text(qsizetype(count), Qt::Uninitialized);
    QChar *units = text.data();
    for (quint64 i = 0; i < count; ++i)
        units[i] = QChar(char16_t((quint8(data[2 * i]) << 8) | quint8(data[2 * i + 1])));
    for (quint64 i = 0; i < count; ++i) {
        if (units[i].isHighSurrogate() && i + 1 < count && units[i + 1].isLowSurrogate())
            ++i;
        else if (units[i].isSurrogate())
            units[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    const double msecs = std::trunc((seconds + kEpochOffset) * 1000);
    if (!std::isfinite(msecs) || std::fabs(msecs) > kLargestDateMSecs)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
}

} // namespace

bool PropertyListBinaryReader::hasMagic(QByteArrayView bytes)
{
    return bytes.startsWith(kMagic);
}

std::optional<QVariant> PropertyListBinaryReader::read(QByteArrayView bytes)
{
    if (!hasMagic(bytes))
        return std::nullopt;
    PropertyListBinaryReader reader(bytes);
    if (!reader.readTrailer())
        return std::nullopt;
    std::optional<Object> root = reader.object(reader.rootObject_, 0);
    if (!root)
        return std::nullopt;
    return std::move(root->value);
}

quint64 PropertyListBinaryReader::number(quint64 at, quint64 size) const
{
    quint64 value = 0;
    for (quint64 i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes_[qsizetype(at + i)]);
    return value;
}

bool PropertyListBinaryReader::readTrailer()
{
    const quint64 size = quint64(bytes_.size());
    if (size < kHeaderSize + 1 + kTrailerSize)
        return false;
    const quint64 trailer = size - kTrailerSize;
    offsetSize_ = quint8(bytes_[qsizetype(trailer + 6)]);
    referenceSize_ = quint8(bytes_[qsizetype(trailer + 7)]);
    objectCount_ = number(trailer + 8, 8);
    rootObject_ = number(trailer + 16, 8);
    offsetTable_ = number(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
        return false;
    // The offset table lies between the objects and the trailer; its length bounds the object count.
    if (offsetTable_ <= kHeaderSize || offsetTable_ > trailer || objectCount_ == 0 ||
        objectCount_ > (trailer - offsetTable_) / offsetSize_ || rootObject_ >= objectCount_)
        return false;
    objectsEnd_ = offsetTable_;
    unusedBytes_ = objectsEnd_ - kHeaderSize;
    return true;
}

std::optional<PropertyListBinaryReader::Object> PropertyListBinaryReader::object(quint64 index, int depth)
{
    if (index >= objectCount_)
        return std::nullopt;
    const quint64 offset = number(offsetTable_ + index * offsetSize_, offsetSize_);
    if (offset < kHeaderSize || offset >= objectsEnd_ || reading_.contains(offset))
        return std::nullopt; // outside the object area, or a container that holds itself
    if (const auto known = read_.constFind(offset); known != read_.cend()) {
        if (depth + known->height > PropertyList::maximumDepth)
            return std::nullopt;
        return *known;
    }
    reading_.insert(offset);
    std::optional<Object> read = parseObject(offset, depth);
    reading_.remove(offset);
    if (read)
        read_.insert(offset, *read);
    return read;
}

bool PropertyListBinaryReader::take(quint64 at, quint64 count)
{
    if (at > objectsEnd_ || count > objectsEnd_ - at || count > unusedBytes_)
        return false;
    unusedBytes_ -= count;
    return true;
}

bool PropertyListBinaryReader::readCount(quint64 offset, quint8 info, quint64 &count, quint64 &contents)
{
    if (info != 0xF) {
        count = info;
        contents = offset + 1;
        return true;
    }
    // A larger count follows as an integer object of 1, 2, 4 or 8 bytes.
    if (!take(offset + 1, 1))
        return false;
    const quint8 marker = quint8(bytes_[qsizetype(offset + 1)]);
    if (marker >> 4 != Integer || (marker & 0xF) > 3)
        return false;
    const quint64 size = quint64(1) << (marker & 0xF);
    if (!take(offset + 2, size))
        return false;
    count = number(offset + 2, size);
    contents = offset + 2 + size;
    return true;
}

std::optional<PropertyListBinaryReader::Object> PropertyListBinaryReader::parseObject(quint64 offset,
                                                                                      int depth)
{
    if (!take(offset, 1))
        return std::nullopt;
    const quint8 marker = quint8(bytes_[qsizetype(offset)]);
    const quint8 type = marker >> 4;
    const quint8 info = marker & 0xF;
    const quint64 at = offset + 1;
    switch (type) {
    case Singleton:
        switch (info) {
        case Null:
        case Fill:
            return Object{};
        case False:
            return Object{false};
        case True:
            return Object{true};
        default:
            return std::nullopt;
        }
    case Integer: {
        if (info > 4)
            return std::nullopt;
        const quint64 size = quint64(1) << info;
        if (!take(at, size))
            return std::nullopt;
        // Of a 16-byte integer the low half; every other size fits in 64 bits whole.
        const quint64 low = size > 8 ? at + size - 8 : at;
        return Object{QVariant::fromValue(qint64(number(low, std::min<quint64>(size, 8))))};
    }
    case Real:
    case Date: {
        if ((type == Real && info != 2 && info != 3) || (type == Date && info != 3))
            return std::nullopt;
        const quint64 size = quint64(1) << info;
        if (!take(at, size))
            return std::nullopt;
        const double value = size == 4 ? double(std::bit_cast<float>(quint32(number(at, 4))))
                                       : std::bit_cast<double>(number(at, 8));
        if (type == Date)
            return Object{dateFromReferenceSeconds(value)};
        return Object{value};
    }
    case Uid:
        if (!take(at, quint64(info) + 1))
            return std::nullopt;
        return Object{};
    case Data:
    case AsciiString:
    case Utf16String:
    case Array:
    case Dictionary: {
        quint64 count = 0, contents = 0;
        if (!readCount(offset, info, count, contents))
            return std::nullopt;
        if (type == Array || type == Dictionary)
            return container(type, count, contents, depth);
        const quint64 unit = type == Utf16String ? 2 : 1;
        if (contents > objectsEnd_ || count > (objectsEnd_ - contents) / unit ||
            !take(contents, count * unit))
            return std::nullopt;
        const char *data = bytes_.data() + contents;
        if (type == Data)
            return Object{QByteArray(data, qsizetype(count))};
        if (type == AsciiString)
            return Object{QString::fromUtf8(data, qsizetype(count))};
        return Object{fromUtf16BigEndian(data, count)};
    }
    default:
        return std::nullopt;
    }
}

std::optional<PropertyListBinaryReader::Object>
PropertyListBinaryReader::container(quint8 type, quint64 count, quint64 at, int depth)
{
    if (depth >= PropertyList::maximumDepth)
        return std::nullopt;
    // A dictionary holds its keys' references, then its values'.
    const quint64 groups = type == Dictionary ? 2 : 1;
    if (at > objectsEnd_ || count > (objectsEnd_ - at) / referenceSize_ / groups ||
        !take(at, count * referenceSize_ * groups))
        return std::nullopt;
    const auto reference = [&](quint64 i) { return number(at + i * referenceSize_, referenceSize_); };
    int height = 0;
    const auto element = [&](quint64 i) {
        std::optional<Object> read = object(reference(i), depth + 1);
        if (read)
            height = std::max(height, read->height);
        return read;
    };
    QVariant value;
    if (type == Array) {
        QVariantList list;
        list.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i) {
            std::optional<Object> read = element(i);
            if (!read)
                return std::nullopt;
            list.append(std::move(read->value));
        }
        value = std::move(list);
    } else {
        QVariantMap map;
        for (quint64 i = 0; i < count; ++i) {
            const std::optional<Object> key = element(i);
            if (!key || key->value.typeId() != QMetaType::QString)
                return std::nullopt;
            std::optional<Object> read = element(count + i);
            if (!read)
                return std::nullopt;
            map.insert(key->value.toString(), std::move(read->value));
        }
        value = std::move(map);
    }
    return Object{std::move(value), height + 1};
}

} // namespace tessaly
