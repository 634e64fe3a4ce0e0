#pragma once

#include <QByteArrayView>
#include <QVariant>

#include <optional>

namespace tessaly::test {

// A property list as a second, independent library reads it, in the value types that PropertyList
// gives, so that real data can be compared between the two. Only for trusted input: that library
// recurses without a limit and asserts on some damaged lists.
std::optional<QVariant> libplistReading(QByteArrayView bytes);

// The same list in the XML form, as that library writes it; empty when it cannot read the bytes.
QByteArray libplistXml(QByteArrayView bytes);

} // namespace tessaly::test
