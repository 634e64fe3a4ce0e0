/*
 * Picks a reader by the binary magic: bytes starting with it go to the binary reader, all others
 * to the XML reader. readValues hands binary lists to a reader that makes only the values asked
 * for; any other list is read whole and then walked.
 */
#include "platform/PropertyList.h"

#include "platform/PropertyListBinaryReader.h"
#include "platform/PropertyListXmlReader.h"

#include <QVariantMap>

namespace tessaly {

std::optional<QVariant> PropertyList::read(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    if (PropertyListBinaryReader::hasMagic(bytes))
        return PropertyListBinaryReader::read(bytes);
    return PropertyListXmlReader::read(bytes);
}

std::optional<QVariantList> PropertyList::readValues(QByteArrayView bytes, std::span<const Step> path,
                                                     std::span<const QStringView> keys)
{
    if (PropertyListBinaryReader::hasMagic(bytes))
        return PropertyListBinaryReader::readValues(bytes, path, keys);
    const std::optional<QVariant> root = read(bytes);
    if (!root)
        return std::nullopt;
    QVariant at = *root;
    // A step that misses leaves an invalid value, so every later step misses too: path {"a", 2}
    // needs a map whose key a holds a list of at least three elements.
    for (const Step &step : path) {
        if (const QStringView *key = std::get_if<QStringView>(&step)) {
            at = at.typeId() == QMetaType::QVariantMap ? at.toMap().value(key->toString()) : QVariant();
        } else {
            const qsizetype index = std::get<qsizetype>(step);
            const QVariantList list = at.typeId() == QMetaType::QVariantList ? at.toList() : QVariantList();
            at = index >= 0 && index < list.size() ? list[index] : QVariant();
        }
    }
    // Anything but a dictionary at the end reads like an empty one, giving every key an invalid
    // value.
    const QVariantMap dictionary = at.typeId() == QMetaType::QVariantMap ? at.toMap() : QVariantMap();
    QVariantList values;
    values.reserve(qsizetype(keys.size()));
    for (const QStringView key : keys)
        values.append(dictionary.value(key.toString()));
    return values;
}

} // namespace tessaly
