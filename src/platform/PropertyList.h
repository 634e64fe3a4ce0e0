#pragma once

#include <QByteArrayView>
#include <QVariant>

#include <optional>

namespace tessaly {

// Reads property lists in the binary and XML forms.
// Dictionaries become QVariantMap, arrays QVariantList, strings QString, integers qint64 (the
// reader keeps no sign apart: an unsigned value above the signed range reads negative), reals
// double, booleans bool, data QByteArray and dates QDateTime (UTC); other kinds an invalid QVariant.
// Threads: any thread.
class PropertyList {
public:
    // None when the bytes are empty or hold no property list.
    static std::optional<QVariant> read(QByteArrayView bytes);
};

} // namespace tessaly
