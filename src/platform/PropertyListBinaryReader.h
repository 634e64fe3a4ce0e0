#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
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

private:
    explicit PropertyListBinaryReader(QByteArrayView bytes) : bytes_(bytes) {}

    // A value read and the number of containers nested in it, itself included.
    struct Object {
        QVariant value;
        int height = 0;
    };

    // A container whose elements are being read.
    struct OpenContainer {
        quint64 offset = 0;
        bool isDictionary = false;
        quint64 count = 0;      // elements; a dictionary has twice as many references, keys first
        quint64 references = 0; // where the references start
        quint64 next = 0;       // the next reference to follow
        QVariantList list;
        QStringList keys;
        QVariantMap map;
        int height = 0; // of the tallest element so far
    };

    enum class Step { Failed, Value, Opened };

    bool readTrailer();
    std::optional<Object> readRoot();
    // Reads the object at index as an element of the innermost open container (or as the root): a
    // leaf or an object read before gives *value, a container not read before is opened.
    Step visit(quint64 index, std::vector<OpenContainer> &open, Object &value);
    Step parseObject(quint64 offset, std::vector<OpenContainer> &open, Object &value);
    // Hands a finished element to the container; false for a dictionary key that is no string.
    static bool accept(OpenContainer &container, Object element);
    static Object close(OpenContainer &container);
    // The element count of a data, string or container object and where its contents start.
    bool readCount(quint64 offset, quint8 info, quint64 &count, quint64 &contents);
    // Uses count bytes from at for the object being read: false when they leave the object area or
    // when the objects read so far have used more of it than that.
    bool take(quint64 at, quint64 count);
    // A big-endian unsigned number of 1 to 8 bytes; the caller has checked the bounds.
    quint64 number(quint64 at, quint64 size) const;

    QByteArrayView bytes_;
    quint64 offsetSize_ = 0;
    quint64 referenceSize_ = 0;
    quint64 objectCount_ = 0;
    quint64 rootObject_ = 0;
    quint64 offsetTable_ = 0;
    quint64 objectsEnd_ = 0;
    quint64 unusedBytes_ = 0;
    // By offset: objects read, and the containers being read from the root down to here.
    QHash<quint64, Object> read_;
    QSet<quint64> reading_;
};

} // namespace tessaly
