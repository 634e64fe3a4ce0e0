#include "platform/PropertyList.h"

#include "platform/PropertyListBinaryReader.h"
#include "platform/PropertyListXmlReader.h"

namespace tessaly {

std::optional<QVariant> PropertyList::read(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    if (PropertyListBinaryReader::hasMagic(bytes))
        return PropertyListBinaryReader::read(bytes);
    return PropertyListXmlReader::read(bytes);
}

} // namespace tessaly
