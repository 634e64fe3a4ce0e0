#pragma once

#include <QByteArrayView>
#include <QVariant>

#include <optional>

namespace tessaly {

// Reads the XML property-list form: one value inside a "plist" element. The document is walked
// element by element with a stack of the open containers, never by recursion, so any nesting costs only
// heap memory until it passes the depth limit. Values as PropertyList documents them; a key without a
// value, a value without a key, text where no text belongs, an unknown element, a number, date or
// base64 text that does not read, or any XML error makes the whole list unreadable.
// Threads: any thread; calls share nothing.
class PropertyListXmlReader {
public:
    static std::optional<QVariant> read(QByteArrayView bytes);
};

} // namespace tessaly
