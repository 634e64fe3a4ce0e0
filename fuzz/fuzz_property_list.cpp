// Any bytes, in the binary or the XML form (the first bytes choose), as a property list: read whole,
// and for the values at the headers' path, which must be readable exactly when the whole list is.
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const tessaly::PropertyList::Step kPath[] = {QStringView(u"Array"), qsizetype(4)};
const QStringView kKeys[] = {u"Content-Length", u"Content-Type"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const bool whole = tessaly::PropertyList::read(bytes).has_value();
    if (tessaly::PropertyList::readValues(bytes, kPath, kKeys).has_value() != whole)
        std::abort();
    return 0;
}
