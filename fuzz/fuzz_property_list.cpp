// Any bytes, in the binary or the XML form (the first bytes choose), as a property list.
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tessaly::PropertyList::read(QByteArrayView(data, qsizetype(size)));
    return 0;
}
