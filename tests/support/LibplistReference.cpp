/*
 * Reads a property list with libplist and turns its tree into Qt values (maps, lists, strings,
 * 64-bit integers, doubles, booleans, byte arrays and UTC date-times), or writes it out again as
 * XML. parsed owns the root through a pointer that frees the whole tree with plist_free when it
 * goes out of scope. toVariant walks the tree by recursion and frees each key, string, data buffer
 * and iterator that libplist hands back.
 */
#include "support/LibplistReference.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <memory>

namespace tessaly::test {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the property-list epoch.
constexpr qint64 kPlistEpochOffset = 978307200;

using PlistPointer = std::unique_ptr<void, decltype(&plist_free)>;

// root starts null, so bytes that libplist does not read give an empty pointer, which both public
// functions test for.
PlistPointer parsed(QByteArrayView bytes)
{
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    return PlistPointer(root, &plist_free);
}

QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // The walk ends when no value comes back; the key is freed on that last step too.
            if (!value) {
                free(key);
                break;
            }
            // A null key becomes an empty string, and with a repeated key the last value wins,
            // since insert replaces.
            map.insert(QString::fromUtf8(key ? key : ""), toVariant(value));
            free(key);
        }
        free(it);
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            list << toVariant(plist_array_get_item(node, i));
        return list;
    }
    case PLIST_STRING: {
        char *text = nullptr;
        plist_get_string_val(node, &text);
        const QString value = QString::fromUtf8(text ? text : "");
        free(text);
        return value;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Kept as a signed 64-bit value, so one above 2^63-1 reads as negative.
        return QVariant::fromValue(qint64(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_DATA: {
        char *data = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &data, &length);
        const QByteArray value(data, qsizetype(length));
        free(data);
        return value;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Seconds count from 2001: 0 seconds gives 978307200000 ms, 2001-01-01T00:00:00Z;
        // microseconds are cut to whole milliseconds, so 1500 µs adds 1 ms.
        return QDateTime::fromMSecsSinceEpoch((kPlistEpochOffset + seconds) * 1000 + microseconds / 1000,
                                              Qt::UTC);
    }
    default:
        // Any other node type gives an invalid QVariant.
        return {};
    }
}

} // namespace

// nullopt only when the bytes cannot be read; a root of an unhandled type still gives an invalid
// QVariant inside the optional.
std::optional<QVariant> libplistReading(QByteArrayView bytes)
{
    const PlistPointer root = parsed(bytes);
    if (!root)
        return std::nullopt;
    return toVariant(root.get());
}

QByteArray libplistXml(QByteArrayView bytes)
{
    const PlistPointer root = parsed(bytes);
    if (!root)
        return {};
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    // The buffer libplist allocated is copied and then freed.
    const QByteArray result(xml, qsizetype(length));
    free(xml);
    return result;
}

} // namespace tessaly::test
