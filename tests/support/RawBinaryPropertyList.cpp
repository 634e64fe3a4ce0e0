/*
 * Builds a bplist00 byte string by hand. add appends each object to one buffer and gives it the
 * offset where it will start, counted from the start of the list, past the 8-byte header.
 * setOffset can change that offset afterwards. bytes() then appends an offset table of 8-byte
 * entries and a 32-byte trailer. Arrays and dictionaries write references referenceSize_ bytes
 * wide, whatever their indices.
 */
#include "support/RawBinaryPropertyList.h"

namespace tessaly::test {

namespace {

constexpr quint64 kHeaderSize = 8;

} // namespace

// High bytes that do not fit are dropped: bigEndian(0x1234, 1) gives 34, and bigEndian(0x1234, 3)
// gives 00 12 34.
QByteArray RawBinaryPropertyList::bigEndian(quint64 value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xFF);
    return bytes;
}

quint64 RawBinaryPropertyList::add(const QByteArray &object)
{
    // The first object starts at 8, the second at 8 plus the size of the first, and so on.
    offsets_.push_back(kHeaderSize + quint64(objects_.size()));
    objects_ += object;
    return offsets_.size() - 1;
}

void RawBinaryPropertyList::setOffset(quint64 index, quint64 offset)
{
    offsets_.at(index) = offset;
}

QByteArray RawBinaryPropertyList::marker(quint8 type, quint64 count)
{
    // A count under 15 fits the low nibble: a 3-byte ASCII string gets 0x53. From 15 up, the
    // nibble is 0xF and an 8-byte integer object (0x13) follows with the count.
    if (count < 0xF)
        return QByteArray(1, char((type << 4) | count));
    return QByteArray(1, char((type << 4) | 0xF)) + char(0x13) + bigEndian(count, 8);
}

QByteArray RawBinaryPropertyList::integer(qint64 value)
{
    return QByteArray(1, char(0x13)) + bigEndian(quint64(value), 8);
}

QByteArray RawBinaryPropertyList::ascii(const QByteArray &text)
{
    return marker(0x5, quint64(text.size())) + text;
}

QByteArray RawBinaryPropertyList::utf16(const std::u16string &text)
{
    // The count is in UTF-16 units, each written as two big-endian bytes.
    QByteArray bytes = marker(0x6, text.size());
    for (char16_t unit : text)
        bytes += bigEndian(unit, 2);
    return bytes;
}

QByteArray RawBinaryPropertyList::reference(quint64 index) const
{
    return bigEndian(index, referenceSize_);
}

QByteArray RawBinaryPropertyList::array(const std::vector<quint64> &elements) const
{
    QByteArray bytes = marker(0xA, elements.size());
    for (quint64 element : elements)
        bytes += reference(element);
    return bytes;
}

QByteArray
RawBinaryPropertyList::dictionary(const std::vector<std::pair<quint64, quint64>> &keysAndValues) const
{
    QByteArray keys, values;
    for (const auto &[key, value] : keysAndValues) {
        keys += reference(key);
        values += reference(value);
    }
    // All key references come first, then all value references; the count is the number of pairs.
    return marker(0xD, keysAndValues.size()) + keys + values;
}

QByteArray RawBinaryPropertyList::bytes() const
{
    QByteArray list = QByteArray("bplist00") + objects_;
    const quint64 offsetTable = quint64(list.size());
    for (quint64 offset : offsets_)
        list += bigEndian(offset, 8);
    // The trailer is 6 unused bytes, an offset size of 8, the reference size, then the object
    // count, the root index and the offset-table position, 8 bytes each.
    list += QByteArray(6, '\0');
    list += char(8);
    list += char(referenceSize_);
    list += bigEndian(offsets_.size(), 8) + bigEndian(root_, 8) + bigEndian(offsetTable, 8);
    return list;
}

QByteArray RawBinaryPropertyList::withTrailerField(QByteArray list, TrailerField field, quint64 value)
{
    const bool isSize = field == OffsetSize || field == ReferenceSize;
    const QByteArray encoded = bigEndian(value, isSize ? 1 : 8);
    // Fields are counted back from the end: Root (16) overwrites the 8 bytes that start 16 bytes
    // before the end.
    list.replace(list.size() - int(field), encoded.size(), encoded);
    return list;
}

} // namespace tessaly::test
