#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>
#include <vector>

namespace tessaly::cachewriter {

// The three table layouts in which the browser has kept Cache.db.
enum class CacheDbLayout {
    // cfurl_cache_response and cfurl_cache_blob_data, the body in the blob table's receiver_data.
    TwoTables,
    // A table cfurl_cache_receiver_data(entry_ID, receiver_data) beside them (older browsers).
    ReceiverTable,
    // The receiver-data table with isDataOnFS, and a partition column (current browsers).
    ReceiverTableWithDataOnFS,
};

// One entry to write. A null QByteArray (default constructed) is stored as NULL, an empty one
// (QByteArray("")) as a blob of length zero.
struct CacheDbEntry {
    QString requestKey;
    QString timeStamp = QStringLiteral("2020-07-06 07:45:02");
    // Response headers: texts, or numbers where a test wants a header value that is no text.
    std::map<QString, QVariant> headers;
    // Stored as response_object in place of the property list made from headers.
    std::optional<QByteArray> responseObject;
    // The body: receiver_data, or with isDataOnFS the content of the file in fsCachedData.
    QByteArray body;
    // The body is a file of its own: receiver_data holds fsCachedDataName (as text when it is valid
    // UTF-8, as the browser stores it). In a layout without the isDataOnFS column only the name is
    // stored.
    bool isDataOnFS = false;
    QByteArray fsCachedDataName;
    // With isDataOnFS: whether the body file is written into fsCachedData (only for a plain name).
    bool writeBodyFile = true;
    // Whether the entry has a row in the body table at all.
    bool hasBodyRow = true;
    // The entry number; SQLite assigns the next one when absent.
    std::optional<qint64> entryId;
};

// Writes a Cache.db with the browser's own table definitions into a cache folder, and the bodies
// kept as files into its fsCachedData folder. Used by the tests and by the sample generator.
// Threads: one thread at a time; each call opens and closes its own connection.
class CacheDbBuilder {
public:
    // Makes the folder and a new, empty Cache.db in it (an existing one is replaced).
    CacheDbBuilder(const QString &folder, CacheDbLayout layout);

    // False when the database could not be made; errorString() says why.
    bool isValid() const { return error_.isEmpty(); }
    const QString &errorString() const { return error_; }

    const QString &folder() const { return folder_; }
    QString databasePath() const;
    QString fsCachedDataFolder() const;
    CacheDbLayout layout() const { return layout_; }

    // The entry's entry_ID, or -1 when it could not be written.
    qint64 addEntry(const CacheDbEntry &entry);
    // All in one transaction; the entry_IDs in order, empty when any could not be written.
    std::vector<qint64> addEntries(const std::vector<CacheDbEntry> &entries);

    // A response object as the browser stores it: a binary property list whose root dictionary's
    // "Array" holds, at index 4, the header dictionary.
    static QByteArray responseObject(const std::map<QString, QVariant> &headers, const QString &url = {});
    // A binary property list of any shape, written from a QVariant tree (maps, lists, texts,
    // integers, reals, booleans, bytes).
    static QByteArray binaryPropertyList(const QVariant &root);

private:
    class Connection;
    qint64 insert(Connection &connection, const CacheDbEntry &entry);

    QString folder_;
    CacheDbLayout layout_;
    QString error_;
};

} // namespace tessaly::cachewriter
