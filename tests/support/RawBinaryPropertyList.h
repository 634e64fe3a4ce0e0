#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace tessaly::test {

// Lays out a binary property list object by object, so that tests can make what no writer would:
// cycles, shared and overlapping objects, bad offsets, counts and trailers.
class RawBinaryPropertyList {
public:
    explicit RawBinaryPropertyList(int referenceSize = 1) : referenceSize_(referenceSize) {}

    // Appends an encoded object; returns its index.
    quint64 add(const QByteArray &object);
    // Sets the byte offset that the offset table gives for an index (by default, where add put it).
    void setOffset(quint64 index, quint64 offset);
    void setRoot(quint64 index) { root_ = index; }

    static QByteArray bigEndian(quint64 value, int size);
    // Encoders of single objects.
    static QByteArray marker(quint8 type, quint64 count); // with the integer that follows 0xF
    static QByteArray integer(qint64 value);              // always 8 bytes
    static QByteArray ascii(const QByteArray &text);
    static QByteArray utf16(const std::u16string &text);
    QByteArray array(const std::vector<quint64> &elements) const;
    QByteArray dictionary(const std::vector<std::pair<quint64, quint64>> &keysAndValues) const;

    // The whole list: header, objects, an offset table of 8-byte offsets and the trailer.
    QByteArray bytes() const;

    // Positions of the trailer fields, counted back from the end of the list.
    enum TrailerField { OffsetSize = 26, ReferenceSize = 25, ObjectCount = 24, Root = 16, OffsetTable = 8 };
    // Overwrites one trailer field (1 byte for the sizes, 8 bytes big-endian for the others).
    static QByteArray withTrailerField(QByteArray list, TrailerField field, quint64 value);

private:
    QByteArray reference(quint64 index) const;

    int referenceSize_;
    QByteArray objects_;
    std::vector<quint64> offsets_;
    quint64 root_ = 0;
};

} // namespace tessaly::test
