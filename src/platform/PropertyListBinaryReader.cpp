/*
 * Reads binary property lists: the 32-byte trailer gives the widths of offsets and references, the
 * object count, the root's index and where the offset table starts, and each object is found
 * through that table by its index. readObject walks containers without recursion, keeping a stack
 * of open containers in open_ and, while making_ is set, their collected elements in elements_.
 * known_ records what is known of the object at each byte, values_ the values made, and
 * unusedBytes_ a budget the size of the object area, so within a walk each object is parsed once
 * and the bytes parsed stay bounded. readTrailer must come before any walk.
 */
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
// A list starts with the 8-byte magic and ends with the 32-byte trailer; objects lie between the
// header and the offset table.
constexpr quint64 kHeaderSize = 8;
constexpr quint64 kTrailerSize = 32;
// Seconds between 1970-01-01 and 2001-01-01, the epoch of binary dates.
constexpr double kEpochOffset = 978307200;
// About 300,000 years either way: far beyond any real date, well inside what QDateTime and qint64 hold.
constexpr double kLargestDateMSecs = 1e16;

// The high nibble of an object's marker byte; the low nibble, info, is a size exponent, a byte
// count less one, a count or a singleton's value, depending on the type.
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

// The only low nibbles a Singleton marker may carry; layoutAt refuses any other.
enum SingletonValue : quint8 { Null = 0x0, False = 0x8, True = 0x9, Fill = 0xF };

// An unpaired surrogate would become a different character, or none, wherever the text goes next.
QString fromUtf16BigEndian(const char *data, quint64 count)
{
    // The first pass assembles big-endian units: bytes 0x00 0x41 give U+0041.
    QString text(qsizetype(count), Qt::Uninitialized);
    QChar *units = text.data();
    for (quint64 i = 0; i < count; ++i)
        units[i] = QChar(char16_t((quint8(data[2 * i]) << 8) | quint8(data[2 * i + 1])));
    // The second pass keeps a high surrogate followed by a low one and steps over the pair; any
    // other surrogate becomes U+FFFD, so D800 0041 reads as FFFD 0041 and the length never
    // changes.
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
    // Seconds count from 2001, so 0 gives 978307200000 ms, 2001-01-01 00:00 UTC; parts of a
    // millisecond are dropped toward zero, and the check catches a stored NaN or infinity as well
    // as far dates.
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
    std::optional<Object> root = reader.readObject(reader.rootObject_);
    if (!root)
        return std::nullopt;
    return std::move(root->value);
}

// Two passes: the first, with nothing made, checks the whole list as read() would, so it fails
// exactly when read() does; the second follows path by object indices and makes only the values
// found under keys.
std::optional<QVariantList> PropertyListBinaryReader::readValues(QByteArrayView bytes,
                                                                 std::span<const PropertyList::Step> path,
                                                                 std::span<const QStringView> keys)
{
    if (!hasMagic(bytes))
        return std::nullopt;
    PropertyListBinaryReader reader(bytes);
    // valueAt turns making back on for each container it has to build.
    reader.making_ = false;
    if (!reader.readTrailer() || !reader.readObject(reader.rootObject_))
        return std::nullopt;
    // A path that leads nowhere gives no dictionary; one that leads to something else is refused
    // by valueForKey; either way every value is invalid.
    const std::optional<quint64> dictionary = reader.follow(path);
    QVariantList values;
    values.reserve(qsizetype(keys.size()));
    for (const QStringView key : keys) {
        const std::optional<quint64> found = dictionary ? reader.valueForKey(*dictionary, key) : std::nullopt;
        values.append(found ? reader.valueAt(*found) : QVariant());
    }
    return values;
}

// A leaf is decoded straight from its bytes. A container is walked again with making_ on, after
// startOver: the checking pass left every object marked as read with no value kept, so without the
// reset visit would hand back empty values for its elements. The refilled budget suffices because
// the container belonged to a list that read whole.
QVariant PropertyListBinaryReader::valueAt(quint64 index)
{
    const quint64 offset = offsetOf(index);
    const std::optional<Layout> layout = layoutAt(offset);
    if (!layout)
        return {};
    if (!isContainer(*layout))
        return leafValue(*layout, offset);
    // Part of a list that read whole, so it reads again within the same bounds.
    startOver();
    making_ = true;
    std::optional<Object> object = readObject(index);
    return object ? std::move(object->value) : QVariant();
}

// Big-endian unsigned read of size bytes, at most 8: bytes 0x01 0x02 give 258. The caller keeps at
// + size within the bytes.
quint64 PropertyListBinaryReader::number(quint64 at, quint64 size) const
{
    quint64 value = 0;
    for (quint64 i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes_[qsizetype(at + i)]);
    return value;
}

// The trailer keeps the two widths at its bytes 6 and 7, then three 8-byte big-endian numbers from
// byte 8: object count, root index and the offset table's position.
bool PropertyListBinaryReader::readTrailer()
{
    const quint64 size = quint64(bytes_.size());
    // The smallest list is the header, one object byte and the trailer: 41 bytes.
    if (size < kHeaderSize + 1 + kTrailerSize)
        return false;
    const quint64 trailer = size - kTrailerSize;
    offsetSize_ = quint8(bytes_[qsizetype(trailer + 6)]);
    referenceSize_ = quint8(bytes_[qsizetype(trailer + 7)]);
    objectCount_ = number(trailer + 8, 8);
    rootObject_ = number(trailer + 16, 8);
    offsetTable_ = number(trailer + 24, 8);
    // Widths of 1 to 8 bytes are all that number() can read.
    if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
        return false;
    // The offset table lies between the objects and the trailer; its length bounds the object count.
    if (offsetTable_ <= kHeaderSize || offsetTable_ > trailer || objectCount_ == 0 ||
        objectCount_ > (trailer - offsetTable_) / offsetSize_ || rootObject_ >= objectCount_)
        return false;
    // A 12-byte table of 2-byte offsets admits at most 6 objects, which keeps the entry of any
    // index below objectCount_ inside the table; objects end where the table starts, so none can
    // be read out of the table or trailer.
    objectsEnd_ = offsetTable_;
    startOver();
    return true;
}

// Forgets what a walk learned: every object byte goes back to Unread, made values are dropped and
// the byte budget is refilled to the size of the object area.
void PropertyListBinaryReader::startOver()
{
    // Two bytes of knowledge for every byte of objects: no list can make it grow faster than that.
    known_.assign(size_t(objectsEnd_ - kHeaderSize), Unread);
    values_.clear();
    unusedBytes_ = objectsEnd_ - kHeaderSize;
}

// The entry lies inside the table only for an index below objectCount_; visit checks that before
// calling.
quint64 PropertyListBinaryReader::offsetOf(quint64 index) const
{
    return number(offsetTable_ + index * offsetSize_, offsetSize_);
}

// Walks from index with an explicit stack: visit either yields a value, a leaf or an object read
// before, or opens a container; each value goes to the innermost open container, which then visits
// its next reference, a dictionary all its key references before its value references, and a
// finished container is closed, remembered and handed to its parent. For an array of two integers:
// Opened, two Values accepted, then close, and with the stack empty the array is the result. A
// leaf root returns at once.
std::optional<PropertyListBinaryReader::Object> PropertyListBinaryReader::readObject(quint64 index)
{
    open_.clear();
    elements_.clear();
    Object value;
    Step step = visit(index, value);
    while (step != Step::Failed && !open_.empty()) {
        if (step == Step::Value && !accept(std::move(value)))
            return std::nullopt;
        OpenContainer &innermost = open_.back();
        if (innermost.next < (innermost.isDictionary ? 2 : 1) * innermost.count) {
            const quint64 at = innermost.references + innermost.next++ * referenceSize_;
            step = visit(number(at, referenceSize_), value);
            continue;
        }
        // Remembering the closed container's height lets a later reference to it be checked
        // against the depth limit without walking it again.
        value = close();
        remember(innermost.offset, value);
        open_.pop_back();
        if (making_)
            elements_.pop_back();
        step = Step::Value;
    }
    if (step == Step::Failed)
        return std::nullopt;
    return value;
}

// Turns a reference into a step. An object read before is not parsed again: its marker in known_
// gives its height and whether it is a string, and, when values are made, its value comes from
// values_.
PropertyListBinaryReader::Step PropertyListBinaryReader::visit(quint64 index, Object &value)
{
    if (index >= objectCount_)
        return Step::Failed;
    const quint64 offset = offsetOf(index);
    if (offset < kHeaderSize || offset >= objectsEnd_)
        return Step::Failed;
    if (const qint16 known = known_[size_t(offset - kHeaderSize)]; known != Unread) {
        // Strings have their own marker and height 0; any other marker is height + 1, so a leaf
        // stores 1 and an array of leaves 2. With 500 containers open, an element already read
        // with height 20 fails: 520 exceeds 512.
        const int height = known == ReadString ? 0 : known - 1;
        // A container that holds itself, or one that shared elements would nest too deep.
        if (known == BeingRead || open_.size() + size_t(height) > size_t(PropertyList::maximumDepth))
            return Step::Failed;
        value = Object{making_ ? values_.value(offset) : QVariant(), height, known == ReadString};
        return Step::Value;
    }
    const Step step = parseObject(offset, value);
    if (step == Step::Value)
        remember(offset, value);
    return step;
}

void PropertyListBinaryReader::remember(quint64 offset, const Object &object)
{
    // The string marker lets a shared string still pass as a dictionary key in accept.
    known_[size_t(offset - kHeaderSize)] = object.isString ? qint16(ReadString) : qint16(object.height + 1);
    if (making_)
        values_.insert(offset, object.value);
}

// next was advanced when the element was visited, so next - 1 is its position: with count 3,
// positions 0 to 2 are keys and 3 to 5 values, the value at 4 pairing with the key at 1. Keys must
// be strings even when nothing is made, and the container's height becomes the largest of its
// elements'.
bool PropertyListBinaryReader::accept(Object element)
{
    OpenContainer &container = open_.back();
    container.height = std::max(container.height, element.height);
    const quint64 index = container.next - 1;
    const bool isKey = container.isDictionary && index < container.count;
    if (isKey && !element.isString)
        return false;
    if (!making_)
        return true;
    // QMap::insert replaces, so a repeated key keeps its last value.
    Elements &elements = elements_.back();
    if (!container.isDictionary)
        elements.list.append(std::move(element.value));
    else if (isKey)
        elements.keys.append(element.value.toString());
    else
        elements.map.insert(elements.keys[qsizetype(index - container.count)], std::move(element.value));
    return true;
}

// A container is one higher than its highest element; without making_ only that height is passed
// on.
PropertyListBinaryReader::Object PropertyListBinaryReader::close()
{
    const OpenContainer &container = open_.back();
    if (!making_)
        return Object{{}, container.height + 1};
    Elements &elements = elements_.back();
    if (container.isDictionary)
        return Object{std::move(elements.map), container.height + 1};
    return Object{std::move(elements.list), container.height + 1};
}

// Charges an object's bytes against unusedBytes_; within a walk an object is charged once, since
// visit serves objects read before from known_, so the bytes parsed never exceed the object area.
// The comparisons are ordered so no subtraction wraps.
bool PropertyListBinaryReader::take(quint64 at, quint64 count)
{
    if (at > objectsEnd_ || count > objectsEnd_ - at || count > unusedBytes_)
        return false;
    unusedBytes_ -= count;
    return true;
}

// Info below 0xF is the count itself: 0x53 is a 3-byte ASCII string starting right after the
// marker. With 0xF, bytes 0x5F 0x11 0x01 0x00 give count 256 with contents at offset + 4.
bool PropertyListBinaryReader::readCount(quint64 offset, quint8 info, quint64 &count, quint64 &contents) const
{
    if (info != 0xF) {
        count = info;
        contents = offset + 1;
        return true;
    }
    // A larger count follows as an integer object of 1, 2, 4 or 8 bytes.
    if (offset + 1 >= objectsEnd_)
        return false;
    const quint8 marker = quint8(bytes_[qsizetype(offset + 1)]);
    if (marker >> 4 != Integer || (marker & 0xF) > 3)
        return false;
    const quint64 size = quint64(1) << (marker & 0xF);
    if (size > objectsEnd_ - (offset + 2))
        return false;
    count = number(offset + 2, size);
    contents = offset + 2 + size;
    return true;
}

bool PropertyListBinaryReader::isContainer(const Layout &layout)
{
    return layout.type == Array || layout.type == Dictionary;
}

bool PropertyListBinaryReader::isString(const Layout &layout)
{
    return layout.type == AsciiString || layout.type == Utf16String;
}

// Decodes a marker into type, total size and, for counted types, count and where the contents
// start, refusing unknown types and sizes. offset must lie below objectsEnd_, and a layout handed
// back never reaches past it.
std::optional<PropertyListBinaryReader::Layout> PropertyListBinaryReader::layoutAt(quint64 offset) const
{
    const quint8 marker = quint8(bytes_[qsizetype(offset)]);
    Layout layout{.type = quint8(marker >> 4), .info = quint8(marker & 0xF)};
    const quint8 info = layout.info;
    switch (layout.type) {
    case Singleton:
        if (info != Null && info != False && info != True && info != Fill)
            return std::nullopt;
        layout.size = 1;
        break;
    case Integer:
    case Real:
    case Date:
        if ((layout.type == Integer && info > 4) || (layout.type == Real && info != 2 && info != 3) ||
            (layout.type == Date && info != 3))
            return std::nullopt;
        // info is a size exponent: an integer of info 4 takes 1 + 16 bytes, a real of info 2 takes
        // 1 + 4.
        layout.size = 1 + (quint64(1) << info);
        break;
    case Uid:
        // A uid stores info + 1 bytes after its marker.
        layout.size = 1 + quint64(info) + 1;
        break;
    case Data:
    case AsciiString:
    case Utf16String:
    case Array:
    case Dictionary: {
        // Strings of UTF-16 take two bytes a unit; a dictionary holds its keys' references, then its
        // values'.
        const quint64 unit = layout.type == Utf16String  ? 2
                             : layout.type == Array      ? referenceSize_
                             : layout.type == Dictionary ? 2 * referenceSize_
                                                         : 1;
        // Dividing rather than multiplying keeps a huge count from overflowing: count × unit must
        // fit in what is left of the object area.
        if (!readCount(offset, info, layout.count, layout.contents) ||
            layout.count > (objectsEnd_ - layout.contents) / unit)
            return std::nullopt;
        layout.size = layout.contents - offset + layout.count * unit;
        break;
    }
    default:
        return std::nullopt;
    }
    if (layout.size > objectsEnd_ - offset)
        return std::nullopt;
    return layout;
}

// Builds a leaf's value from a layout layoutAt has passed, so every read stays within the object
// area.
QVariant PropertyListBinaryReader::leafValue(const Layout &layout, quint64 offset) const
{
    const quint64 at = offset + 1;
    const quint64 size = quint64(1) << layout.info;
    const char *data = bytes_.data() + layout.contents;
    switch (layout.type) {
    case Singleton:
        if (layout.info == False || layout.info == True)
            return layout.info == True;
        return {};
    case Integer:
        // Of a 16-byte integer the low half; every other size fits in 64 bits whole.
        return QVariant::fromValue(qint64(number(size > 8 ? at + size - 8 : at, std::min<quint64>(size, 8))));
    case Real:
    case Date: {
        // A 4-byte real is read as a float and widened; a date has the same encoding and then goes
        // through dateFromReferenceSeconds.
        const double number = size == 4 ? double(std::bit_cast<float>(quint32(this->number(at, 4))))
                                        : std::bit_cast<double>(this->number(at, 8));
        return layout.type == Date ? QVariant(dateFromReferenceSeconds(number)) : QVariant(number);
    }
    // Data and strings start after any extended count, at layout.contents.
    case Data:
        return QByteArray(data, qsizetype(layout.count));
    case AsciiString:
        return QString::fromUtf8(data, qsizetype(layout.count));
    case Utf16String:
        return fromUtf16BigEndian(data, layout.count);
    default: // a uid
        return {};
    }
}

// Checks and charges an object not seen before. A container is refused once maximumDepth are open,
// and is marked BeingRead until closed, so a reference back to it from within fails in visit as a
// cycle. Reserving by count stays bounded because layoutAt already limited count by the bytes
// holding the references.
PropertyListBinaryReader::Step PropertyListBinaryReader::parseObject(quint64 offset, Object &value)
{
    const std::optional<Layout> layout = layoutAt(offset);
    if (!layout || !take(offset, layout->size))
        return Step::Failed;
    if (!isContainer(*layout)) {
        value = Object{making_ ? leafValue(*layout, offset) : QVariant(), 0, isString(*layout)};
        return Step::Value;
    }
    if (open_.size() >= size_t(PropertyList::maximumDepth))
        return Step::Failed;
    const OpenContainer container{.offset = offset,
                                  .isDictionary = layout->type == Dictionary,
                                  .count = layout->count,
                                  .references = layout->contents};
    if (making_) {
        Elements &elements = elements_.emplace_back();
        if (container.isDictionary)
            elements.keys.reserve(qsizetype(container.count));
        else
            elements.list.reserve(qsizetype(container.count));
    }
    known_[size_t(offset - kHeaderSize)] = BeingRead;
    open_.push_back(container);
    return Step::Opened;
}

// Moves by object indices, not values: each step reads only the layouts and references on its way,
// and any step that misses gives none.
std::optional<quint64> PropertyListBinaryReader::follow(std::span<const PropertyList::Step> path) const
{
    std::optional<quint64> at = rootObject_;
    for (const PropertyList::Step &step : path) {
        if (const QStringView *key = std::get_if<QStringView>(&step))
            at = valueForKey(*at, *key);
        else
            at = element(*at, std::get<qsizetype>(step));
        if (!at)
            return std::nullopt;
    }
    return at;
}

// Scans every key and keeps the last match, so a repeated key gives its last value as read() does;
// a key object that is no string never matches.
std::optional<quint64> PropertyListBinaryReader::valueForKey(quint64 dictionary, QStringView key) const
{
    const std::optional<Layout> layout = layoutAt(offsetOf(dictionary));
    if (!layout || layout->type != Dictionary)
        return std::nullopt;
    std::optional<quint64> value;
    for (quint64 i = 0; i < layout->count; ++i) {
        if (stringEquals(number(layout->contents + i * referenceSize_, referenceSize_), key))
            value = number(layout->contents + (layout->count + i) * referenceSize_, referenceSize_);
    }
    return value;
}

std::optional<quint64> PropertyListBinaryReader::element(quint64 array, qsizetype index) const
{
    const std::optional<Layout> layout = layoutAt(offsetOf(array));
    if (!layout || layout->type != Array || index < 0 || quint64(index) >= layout->count)
        return std::nullopt;
    return number(layout->contents + quint64(index) * referenceSize_, referenceSize_);
}

// Compares a key object with text without making it: a plain ASCII key is compared byte for byte,
// any other is decoded as leafValue decodes it, so a match here is a match in read().
bool PropertyListBinaryReader::stringEquals(quint64 index, QStringView text) const
{
    const std::optional<Layout> layout = layoutAt(offsetOf(index));
    if (!layout || !isString(*layout))
        return false;
    const char *data = bytes_.data() + layout->contents;
    if (layout->type == AsciiString) {
        const QLatin1StringView bytes(data, qsizetype(layout->count));
        // Plain ASCII reads as itself; anything else as the reader decodes it.
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return quint8(c) < 0x80; }))
            return bytes == text;
        return QString::fromUtf8(data, qsizetype(layout->count)) == text;
    }
    // Every unit reads as one unit, so only a text of the same length can be equal.
    return layout->count == quint64(text.size()) && fromUtf16BigEndian(data, layout->count) == text;
}

} // namespace tessaly
