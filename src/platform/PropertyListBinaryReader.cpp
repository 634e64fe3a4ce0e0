#include "platform/PropertyListBinaryReader.h"

#include "platform/PropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <bit>
#include <cmath>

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

enum SingletonValue : quint8 { Null = 0x0, False = 0x8, True = 0x9, Fill = 0xF };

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
    std::optional<Object> root = reader.readRoot();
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

std::optional<PropertyListBinaryReader::Object> PropertyListBinaryReader::readRoot()
{
    std::vector<OpenContainer> open;
    Object value;
    Step step = visit(rootObject_, open, value);
    while (step != Step::Failed && !open.empty()) {
        OpenContainer &innermost = open.back();
        if (step == Step::Value && !accept(innermost, std::move(value)))
            return std::nullopt;
        if (innermost.next < (innermost.isDictionary ? 2 : 1) * innermost.count) {
            const quint64 at = innermost.references + innermost.next++ * referenceSize_;
            step = visit(number(at, referenceSize_), open, value);
            continue;
        }
        value = close(innermost);
        reading_.remove(innermost.offset);
        read_.insert(innermost.offset, value);
        open.pop_back();
        step = Step::Value;
    }
    if (step == Step::Failed)
        return std::nullopt;
    return value;
}

PropertyListBinaryReader::Step
PropertyListBinaryReader::visit(quint64 index, std::vector<OpenContainer> &open, Object &value)
{
    if (index >= objectCount_)
        return Step::Failed;
    const quint64 offset = number(offsetTable_ + index * offsetSize_, offsetSize_);
    if (offset < kHeaderSize || offset >= objectsEnd_ || reading_.contains(offset))
        return Step::Failed; // outside the object area, or a container that holds itself
    if (const auto known = read_.constFind(offset); known != read_.cend()) {
        if (open.size() + size_t(known->height) > size_t(PropertyList::maximumDepth))
            return Step::Failed;
        value = *known;
        return Step::Value;
    }
    const Step step = parseObject(offset, open, value);
    if (step == Step::Value)
        read_.insert(offset, value);
    return step;
}

bool PropertyListBinaryReader::accept(OpenContainer &container, Object element)
{
    container.height = std::max(container.height, element.height);
    const quint64 index = container.next - 1;
    if (!container.isDictionary) {
        container.list.append(std::move(element.value));
    } else if (index < container.count) {
        if (element.value.typeId() != QMetaType::QString)
            return false;
        container.keys.append(element.value.toString());
    } else {
        container.map.insert(container.keys[qsizetype(index - container.count)], std::move(element.value));
    }
    return true;
}

PropertyListBinaryReader::Object PropertyListBinaryReader::close(OpenContainer &container)
{
    if (container.isDictionary)
        return Object{std::move(container.map), container.height + 1};
    return Object{std::move(container.list), container.height + 1};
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

PropertyListBinaryReader::Step
PropertyListBinaryReader::parseObject(quint64 offset, std::vector<OpenContainer> &open, Object &value)
{
    const auto leaf = [&value](QVariant read) {
        value = Object{std::move(read)};
        return Step::Value;
    };
    if (!take(offset, 1))
        return Step::Failed;
    const quint8 marker = quint8(bytes_[qsizetype(offset)]);
    const quint8 type = marker >> 4;
    const quint8 info = marker & 0xF;
    const quint64 at = offset + 1;
    switch (type) {
    case Singleton:
        switch (info) {
        case Null:
        case Fill:
            return leaf({});
        case False:
            return leaf(false);
        case True:
            return leaf(true);
        default:
            return Step::Failed;
        }
    case Integer: {
        if (info > 4)
            return Step::Failed;
        const quint64 size = quint64(1) << info;
        if (!take(at, size))
            return Step::Failed;
        // Of a 16-byte integer the low half; every other size fits in 64 bits whole.
        const quint64 low = size > 8 ? at + size - 8 : at;
        return leaf(QVariant::fromValue(qint64(number(low, std::min<quint64>(size, 8)))));
    }
    case Real:
    case Date: {
        if ((type == Real && info != 2 && info != 3) || (type == Date && info != 3))
            return Step::Failed;
        const quint64 size = quint64(1) << info;
        if (!take(at, size))
            return Step::Failed;
        const double number = size == 4 ? double(std::bit_cast<float>(quint32(this->number(at, 4))))
                                        : std::bit_cast<double>(this->number(at, 8));
        return leaf(type == Date ? QVariant(dateFromReferenceSeconds(number)) : QVariant(number));
    }
    case Uid:
        return take(at, quint64(info) + 1) ? leaf({}) : Step::Failed;
    case Data:
    case AsciiString:
    case Utf16String: {
        quint64 count = 0, contents = 0;
        const quint64 unit = type == Utf16String ? 2 : 1;
        if (!readCount(offset, info, count, contents) || contents > objectsEnd_ ||
            count > (objectsEnd_ - contents) / unit || !take(contents, count * unit))
            return Step::Failed;
        const char *data = bytes_.data() + contents;
        if (type == Data)
            return leaf(QByteArray(data, qsizetype(count)));
        if (type == AsciiString)
            return leaf(QString::fromUtf8(data, qsizetype(count)));
        return leaf(fromUtf16BigEndian(data, count));
    }
    case Array:
    case Dictionary: {
        OpenContainer container;
        container.offset = offset;
        container.isDictionary = type == Dictionary;
        if (open.size() >= size_t(PropertyList::maximumDepth) ||
            !readCount(offset, info, container.count, container.references))
            return Step::Failed;
        // A dictionary holds its keys' references, then its values'.
        const quint64 groups = container.isDictionary ? 2 : 1;
        const quint64 at = container.references;
        if (at > objectsEnd_ || container.count > (objectsEnd_ - at) / referenceSize_ / groups ||
            !take(at, container.count * referenceSize_ * groups))
            return Step::Failed;
        if (container.isDictionary)
            container.keys.reserve(qsizetype(container.count));
        else
            container.list.reserve(qsizetype(container.count));
        reading_.insert(offset);
        open.push_back(std::move(container));
        return Step::Opened;
    }
    default:
        return Step::Failed;
    }
}

} // namespace tessaly
