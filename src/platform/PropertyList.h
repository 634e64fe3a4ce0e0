#pragma once

#include <QByteArrayView>
#include <QVariant>

#include <optional>

namespace tessaly {

// Reads property lists in the binary and XML forms.
// Dictionaries become QVariantMap, arrays QVariantList, strings QString, integers qint64 (or
// quint64 above its range), reals double, booleans bool, data QByteArray and dates QDateTime (UTC).
// Threads: any thread.
class PropertyList {
public:
    // None when the bytes are empty or hold no property list.
    static std::optional<QVariant> read(QByteArrayView bytes);
};

} // namespace tessaly
