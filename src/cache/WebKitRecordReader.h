#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tessaly {

// What the head of one listed WebKit record gives.
struct WebKitRecordHead {
    qint32 version = 0;
    QString url;
    quint64 bodySize = 0;
    QString mimeType;
    // The record file's modification time; invalid when it could not be had.
    QDateTime date;
};

// Reads the head of a WebKit network cache record file: format version, URL, body size and MIME type.
// A record is read first by the published field layout; when that gives no record or no well-formed
// MIME type, it is read again by the layout that real records show (null strings without a flag byte,
// a range string after the URL, a component block only where one stands) and that reading is taken
// when it gives a well-formed type. Only the head is read, the file is always closed, nothing throws.
// Threads: any thread; calls share nothing.
class WebKitRecordReader {
public:
    // No value for a record that is not listed: a "SubResources" record, a null MIME type, text that
    // does not decode, or a file that cannot be read ("Exception PATH %@" is logged for the last).
    static std::optional<WebKitRecordHead> read(const QString &path);

    // True for "type/subtype" made of token characters.
    static bool isWellFormedMimeType(const QString &mimeType);
};

} // namespace tessaly
