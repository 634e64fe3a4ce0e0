#pragma once

#include "platform/PropertyList.h"

#include <QByteArrayView>
#include <QHash>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <span>
#include <vector>

namespace tessaly {

// Reads the binary property-list form: a trailer at the end names the size of object offsets and
// object references, the number of objects, the root object and where the offset table starts.
// Values as PropertyList documents them. Containers are read with a stack of their own on the heap,
// never by recursion, so nesting up to the limit costs no thread stack. An object shared by several
// containers is read once, and the objects read may not use more bytes together than the object area
// holds (the objects of a real list never overlap), so neither references nor overlapping objects can
// multiply the work or the memory. An object reached again while it is still being read is a cycle and
// makes the whole list unreadable. A shared object counts with its full height wherever it stands, so
// sharing cannot nest values deeper than the limit either.
// Threads: any thread; calls share nothing.
class PropertyListBinaryReader {
public:
    static bool hasMagic(QByteArrayView bytes);
    // None for anything but a whole, well-formed binary property list of bounded depth.
    static std::optional<QVariant> read(QByteArrayView bytes);
    // As PropertyList::readValues: the whole list is read first without making any value, then only
    // the containers on the path are looked into, and only the values found are made.
    static std::optional<QVariantList> readValues(QByteArrayView bytes,
                                                  std::span<const PropertyList::Step> path,
                                                  std::span<const QStringView> keys);

private:
    explicit PropertyListBinaryReader(QByteArrayView bytes) : bytes_(bytes) {}

    // A value read and the number of containers nested in it, itself included. While objects are only
    // checked, no value is made: a string is only known to be one.
    struct Object {
        QVariant value;
        int height = 0;
        bool isString = false;
    };

    // Where an object lies: its marker, the bytes it spans from its offset, and of data, strings and
    // containers the element count and where the contents (or references) start.
    struct Layout {
        quint8 type = 0;
        quint8 info = 0;
        quint64 size = 0;
        quint64 count = 0;
        quint64 contents = 0;
    };

    // What is known of the object at an offset; any other number is 1 + the height of an object read.
    enum Known : qint16 { Unread = 0, BeingRead = -1, ReadString = -2 };

    // A container whose elements are being read.
    struct OpenContainer {
        quint64 offset = 0;
        bool isDictionary = false;
        quint64 count = 0;      // elements; a dictionary has twice as many references, keys first
        quint64 references = 0; // where the references start
        quint64 next = 0;       // the next reference to follow
        int height = 0;         // of the tallest element so far
    };
    // The elements made so far of an open container, when values are made.
    struct Elements {
        QVariantList list;
        QStringList keys;
        QVariantMap map;
    };

    enum class Step { Failed, Value, Opened };

    bool readTrailer();
    // Forgets the objects read, so that the next reading checks and uses the bytes afresh.
    void startOver();
    std::optional<Object> readObject(quint64 index);
    // Reads the object at index as an element of the innermost open container (or as the first one):
    // a leaf or an object read before gives *value, a container not read before is opened.
    Step visit(quint64 index, Object &value);
    Step parseObject(quint64 offset, Object &value);
    void remember(quint64 offset, const Object &object);
    // Hands a finished element to the innermost container; false for a dictionary key that is no string.
    bool accept(Object element);
    // The innermost container, finished.
    Object close();
    // None when the marker names no object or the object leaves the object area; uses none of it.
    std::optional<Layout> layoutAt(quint64 offset) const;
    // The element count of a data, string or container object and where its contents start; false
    // when the count is no integer or leaves the object area.
    bool readCount(quint64 offset, quint8 info, quint64 &count, quint64 &contents) const;
    static bool isContainer(const Layout &layout);
    static bool isString(const Layout &layout);
    // The value of a leaf whose layout has been read.
    QVariant leafValue(const Layout &layout, quint64 offset) const;
    // Uses count bytes from at for the object being read: false when they leave the object area or
    // when the objects read so far have used more of it than that.
    bool take(quint64 at, quint64 count);
    // A big-endian unsigned number of 1 to 8 bytes; the caller has checked the bounds.
    quint64 number(quint64 at, quint64 size) const;
    quint64 offsetOf(quint64 index) const;

    // Looking into a list that has been read whole, so every object reached is known to be sound:
    // the object that path leads to from the root, none where a step finds nothing.
    std::optional<quint64> follow(std::span<const PropertyList::Step> path) const;
    // The value of the last of key's entries in the dictionary at index; none when it is no dictionary
    // or lacks the key.
    std::optional<quint64> valueForKey(quint64 dictionary, QStringView key) const;
    std::optional<quint64> element(quint64 array, qsizetype index) const;
    // Whether the string at index reads as text (without making it when it plainly differs).
    bool stringEquals(quint64 index, QStringView text) const;
    // The object at index of a list read whole, made.
    QVariant valueAt(quint64 index);

    QByteArrayView bytes_;
    quint64 offsetSize_ = 0;
    quint64 referenceSize_ = 0;
    quint64 objectCount_ = 0;
    quint64 rootObject_ = 0;
    quint64 offsetTable_ = 0;
    quint64 objectsEnd_ = 0;
    quint64 unusedBytes_ = 0;
    // Whether values are made, or the objects only checked.
    bool making_ = true;
    // Of every offset in the object area, what is known of an object there; the values made, by offset.
    std::vector<qint16> known_;
    QHash<quint64, QVariant> values_;
    // The containers being read, from the first one down to the innermost, and their elements made.
    std::vector<OpenContainer> open_;
    std::vector<Elements> elements_;
};

} // namespace tessaly
