#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <span>
#include <variant>

namespace tessaly {

// Reads property lists in the binary ("bplist00") and XML forms. Cache data is hostile input, so the
// readers recurse only to a fixed depth, check every size and offset against the bytes, refuse cycles
// between binary objects and never assert or throw: whatever is not a well-formed property list of
// bounded depth reads as none.
// Dictionaries become QVariantMap (a repeated key keeps its last value), arrays QVariantList, strings
// QString, integers qint64 (no sign is kept apart: an unsigned value above the signed range reads
// negative; of a 16-byte integer the low 64 bits), reals double, booleans bool, data QByteArray and
// dates QDateTime in UTC, to the millisecond (invalid when out of range). Null, fill and uid objects
// read as an invalid QVariant.
// Strings keep every character: an embedded NUL is a character like any other; a UTF-16 surrogate
// without its partner and bytes of an ASCII string that are no UTF-8 become U+FFFD.
// Threads: any thread; calls share nothing.
class PropertyList {
public:
    // Containers nested deeper than this make the whole property list unreadable.
    static constexpr int maximumDepth = 512;

    // One step down from a container: a key of a dictionary or an index into an array.
    using Step = std::variant<QStringView, qsizetype>;

    // None when the bytes are empty or hold no property list.
    static std::optional<QVariant> read(QByteArrayView bytes);

    // The values under keys in the dictionary that path leads to from the root, one for each key and
    // each as read() would give it (a repeated key: its last value); invalid for a key the dictionary
    // lacks, and all invalid when the path leads to no dictionary. None exactly when read() gives none.
    // A binary list is still checked whole, but of its values only those asked for are made.
    static std::optional<QVariantList> readValues(QByteArrayView bytes, std::span<const Step> path,
                                                  std::span<const QStringView> keys);
};

} // namespace tessaly
