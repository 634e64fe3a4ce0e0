/*
 * Builds a fresh SQLite cache database, Cache.db, in a folder using one of three table layouts,
 * and fills it with entries. The constructor makes the folder, removes any earlier database along
 * with its -wal, -shm and -journal files, and creates the schema. addEntries opens its own
 * Connection and writes a batch inside one transaction. Each entry gets a response row and,
 * depending on the layout, blob and receiver rows; when no response object is given, one is built
 * as a binary property list through libplist. With isDataOnFS the body can also be written as a
 * file under fsCachedData.
 */
#include "cachewriter/CacheDbBuilder.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <plist/plist.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace tessaly::cachewriter {

namespace {

// Table definitions as the browser writes them, white space included.
const char *const kOldResponseTable =
    "CREATE TABLE cfurl_cache_response(entry_ID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, \t\t\t\t\t "
    "version INTEGER, hash_value INTEGER, storage_policy INTEGER, request_key TEXT UNIQUE, \t\t\t\t\t "
    "time_stamp NOT NULL DEFAULT CURRENT_TIMESTAMP)";
// Used only for ReceiverTableWithDataOnFS; it adds a partition column that the insert leaves NULL.
const char *const kCurrentResponseTable =
    "CREATE TABLE cfurl_cache_response(entry_ID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, \t "
    "version INTEGER, hash_value INTEGER, storage_policy INTEGER, request_key TEXT UNIQUE, \t "
    "time_stamp NOT NULL DEFAULT CURRENT_TIMESTAMP, partition TEXT)";
// TwoTables keeps receiver_data in the blob table, so no receiver table is made for that layout.
const char *const kBlobTableWithBody =
    "CREATE TABLE cfurl_cache_blob_data(entry_ID INTEGER PRIMARY KEY, response_object BLOB, "
    "request_object BLOB, receiver_data BLOB, \t\t\t\t\t proto_props BLOB, user_info BLOB)";
const char *const kOldBlobTable = "CREATE TABLE cfurl_cache_blob_data(entry_ID INTEGER PRIMARY KEY, "
                                  "response_object BLOB, request_object BLOB, \t\t\t\t\t proto_props BLOB, "
                                  "user_info BLOB)";
const char *const kCurrentBlobTable = "CREATE TABLE cfurl_cache_blob_data(entry_ID INTEGER PRIMARY KEY, "
                                      "response_object BLOB, request_object BLOB, \t\t\t  proto_props BLOB, "
                                      "user_info BLOB)";
const char *const kOldReceiverTable =
    "CREATE TABLE cfurl_cache_receiver_data(entry_ID INTEGER PRIMARY KEY, receiver_data BLOB)";
const char *const kCurrentReceiverTable = "CREATE TABLE cfurl_cache_receiver_data(entry_ID INTEGER PRIMARY "
                                          "KEY, isDataOnFS INTEGER, receiver_data BLOB)";

// Refuses names that would point outside fsCachedData or be cut short at a zero byte when passed
// to fopen.
bool isPlainFileName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// The text that the bytes encode, a leading byte-order mark kept; none when they are no UTF-8.
std::optional<QString> utf8Text(const QByteArray &bytes)
{
    // Stateless, and ConvertInitialBom keeps a leading byte-order mark in the text instead of
    // stripping it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Converts recursively, handing each child to its parent dict or array, which takes ownership, so
// only the root needs freeing. All four integer types go through toLongLong and are stored as
// unsigned plist integers, so a negative value keeps its bit pattern; any type not listed becomes
// a string.
plist_t toPlist(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toPlist(it.value()));
        return dict;
    }
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList())
            plist_array_append_item(array, toPlist(item));
        return array;
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    default:
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

} // namespace

// One connection for the span of one call; statements fail loudly into error().
class CacheDbBuilder::Connection {
public:
    // On an open failure SQLite usually still returns a handle holding the error, which fail()
    // reads; a null db_ only follows a failed allocation.
    explicit Connection(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            fail();
    }
    // sqlite3_close_v2 accepts a null handle, and closing with a transaction still open rolls that
    // transaction back.
    ~Connection() { sqlite3_close_v2(db_); }

    bool ok() const { return error_.isEmpty(); }
    const QString &error() const { return error_; }

    bool exec(const char *sql)
    {
        // Once an error is held, exec does nothing, so a run of statements stops at the first
        // failure and keeps its message.
        if (ok() && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
        return ok();
    }

    // Runs one statement with the values bound in order; a null QVariant binds NULL.
    bool run(const char *sql, const QVariantList &values)
    {
        if (!ok())
            return false;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
            return fail();
        // Finalises the statement on every return path, including a failed bind or step.
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(statement, &sqlite3_finalize);
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &value = values[i];
            int rc;
            if (!value.isValid()) {
                rc = sqlite3_bind_null(statement, i + 1);
            } else if (value.typeId() == QMetaType::QByteArray) {
                const QByteArray bytes = value.toByteArray();
                // A null QByteArray has null data, which SQLite would bind as NULL; "" keeps it an
                // empty blob.
                rc = sqlite3_bind_blob64(statement, i + 1, bytes.isNull() ? "" : bytes.constData(),
                                         sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
                rc = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            } else {
                const QByteArray text = value.toString().toUtf8();
                rc = sqlite3_bind_text64(statement, i + 1, text.constData(), sqlite3_uint64(text.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            if (rc != SQLITE_OK)
                return fail();
        }
        // An INSERT finishes in one step, so any result other than SQLITE_DONE, SQLITE_ROW
        // included, counts as failure.
        if (sqlite3_step(statement) != SQLITE_DONE)
            return fail();
        return true;
    }

    qint64 lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

private:
    bool fail()
    {
        error_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        return false;
    }

    sqlite3 *db_ = nullptr;
    QString error_;
};

CacheDbBuilder::CacheDbBuilder(const QString &folder, CacheDbLayout layout) : folder_(folder), layout_(layout)
{
    // On failure error_ stays set and no database is created.
    if (!QDir().mkpath(folder_)) {
        error_ = QStringLiteral("cannot make folder %1").arg(folder_);
        return;
    }
    // The companion files go too, so no leftover journal or WAL file is paired with the new
    // database.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(databasePath() + QLatin1String(suffix));

    const bool current = layout_ == CacheDbLayout::ReceiverTableWithDataOnFS;
    Connection connection(databasePath());
    // auto_vacuum takes effect only when set before the first table is created, so it comes first.
    connection.exec(current ? "PRAGMA auto_vacuum = INCREMENTAL" : "PRAGMA auto_vacuum = FULL");
    connection.exec("CREATE TABLE cfurl_cache_schema_version(schema_version INTEGER)");
    // The current layout writes schema version 202; the other two write 11.
    connection.exec(current ? "INSERT INTO cfurl_cache_schema_version VALUES (202)"
                            : "INSERT INTO cfurl_cache_schema_version VALUES (11)");
    connection.exec(current ? kCurrentResponseTable : kOldResponseTable);
    switch (layout_) {
    case CacheDbLayout::TwoTables:
        connection.exec(kBlobTableWithBody);
        break;
    case CacheDbLayout::ReceiverTable:
        connection.exec(kOldBlobTable);
        connection.exec(kOldReceiverTable);
        break;
    case CacheDbLayout::ReceiverTableWithDataOnFS:
        connection.exec(kCurrentBlobTable);
        connection.exec(kCurrentReceiverTable);
        break;
    }
    connection.exec("CREATE INDEX request_key_index ON cfurl_cache_response(request_key)");
    connection.exec("CREATE INDEX time_stamp_index ON cfurl_cache_response(time_stamp)");
    connection.exec("CREATE INDEX proto_props_index ON cfurl_cache_blob_data(entry_ID)");
    if (layout_ != CacheDbLayout::TwoTables)
        connection.exec("CREATE INDEX receiver_data_index ON cfurl_cache_receiver_data(entry_ID)");
    // Empty when every statement succeeded.
    error_ = connection.error();
}

QString CacheDbBuilder::databasePath() const
{
    return QDir(folder_).filePath(QStringLiteral("Cache.db"));
}

QString CacheDbBuilder::fsCachedDataFolder() const
{
    return QDir(folder_).filePath(QStringLiteral("fsCachedData"));
}

qint64 CacheDbBuilder::addEntry(const CacheDbEntry &entry)
{
    const std::vector<qint64> ids = addEntries({entry});
    // A one-entry batch; -1 when it wrote nothing.
    return ids.empty() ? -1 : ids.front();
}

std::vector<qint64> CacheDbBuilder::addEntries(const std::vector<CacheDbEntry> &entries)
{
    if (!isValid())
        return {};
    Connection connection(databasePath());
    // One transaction for the whole batch; the loop below stops at the first entry that fails.
    connection.exec("BEGIN");
    std::vector<qint64> ids;
    ids.reserve(entries.size());
    for (const CacheDbEntry &entry : entries) {
        const qint64 id = insert(connection, entry);
        if (id < 0)
            break;
        ids.push_back(id);
    }
    // A failed entry writes none of them: the connection closes with the transaction still open.
    if (ids.size() != entries.size() || !connection.exec("COMMIT"))
        return {};
    return ids;
}

qint64 CacheDbBuilder::insert(Connection &connection, const CacheDbEntry &entry)
{
    // Without an entryId, AUTOINCREMENT picks one; lastInsertRowId returns it either way.
    const QVariant id = entry.entryId ? QVariant(*entry.entryId) : QVariant();
    // Masked to 31 bits, so hash_value is never negative.
    const QVariant hash = QVariant(qint64(qHash(entry.requestKey) & 0x7fffffff));
    if (!connection.run("INSERT INTO cfurl_cache_response(entry_ID, version, hash_value, storage_policy, "
                        "request_key, time_stamp) VALUES (?, 0, ?, 0, ?, ?)",
                        {id, hash, entry.requestKey, entry.timeStamp}))
        return -1;
    const qint64 entryId = connection.lastInsertRowId();

    // A given responseObject is stored as it is; otherwise one is built from the headers, with the
    // request key as the URL.
    const QByteArray response =
        entry.responseObject ? *entry.responseObject : responseObject(entry.headers, entry.requestKey);
    // A null array binds NULL, while an empty but non-null one binds an empty blob.
    const QVariant responseValue = response.isNull() ? QVariant() : QVariant(response);
    QVariant receiverData = entry.body.isNull() ? QVariant() : QVariant(entry.body);
    if (entry.isDataOnFS) {
        const std::optional<QString> text = utf8Text(entry.fsCachedDataName);
        // receiver_data then holds the file name instead of the body: as text when it is UTF-8, as
        // a blob otherwise.
        receiverData = text ? QVariant(*text) : QVariant(entry.fsCachedDataName);
        // An unusable name still records the name but writes no file, and is not treated as an
        // error.
        if (entry.writeBodyFile && isPlainFileName(entry.fsCachedDataName)) {
            QDir().mkpath(fsCachedDataFolder());
            // Named by the bytes themselves (a decoded text would lose a leading byte-order mark).
            QFile file;
            const QByteArray path = QFile::encodeName(fsCachedDataFolder()) + '/' + entry.fsCachedDataName;
            FILE *stream = std::fopen(path.constData(), "wb");
            if (!stream || !file.open(stream, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) ||
                file.write(entry.body) != entry.body.size()) {
                // Once QFile owns the stream with AutoCloseHandle it closes it; only a stream
                // QFile never took is closed by hand.
                if (stream && !file.isOpen())
                    std::fclose(stream);
                // A failed body file fails the entry, and with it the whole uncommitted batch.
                return -1;
            }
        }
    }

    switch (layout_) {
    case CacheDbLayout::TwoTables:
        // In TwoTables, an entry without hasBodyRow gets no blob row at all, so its response
        // object is not stored either.
        if (entry.hasBodyRow &&
            !connection.run("INSERT INTO cfurl_cache_blob_data(entry_ID, response_object, receiver_data) "
                            "VALUES (?, ?, ?)",
                            {entryId, responseValue, receiverData}))
            return -1;
        break;
    case CacheDbLayout::ReceiverTable:
    case CacheDbLayout::ReceiverTableWithDataOnFS:
        // The receiver layouts always store the response object; only the receiver row depends on
        // hasBodyRow.
        if (!connection.run("INSERT INTO cfurl_cache_blob_data(entry_ID, response_object) VALUES (?, ?)",
                            {entryId, responseValue}))
            return -1;
        if (!entry.hasBodyRow)
            break;
        if (layout_ == CacheDbLayout::ReceiverTable) {
            if (!connection.run(
                    "INSERT INTO cfurl_cache_receiver_data(entry_ID, receiver_data) VALUES (?, ?)",
                    {entryId, receiverData}))
                return -1;
        } else if (!connection.run(
                       "INSERT INTO cfurl_cache_receiver_data(entry_ID, isDataOnFS, receiver_data) "
                       "VALUES (?, ?, ?)",
                       {entryId, qint64(entry.isDataOnFS ? 1 : 0), receiverData})) {
            return -1;
        }
        break;
    }
    return connection.ok() ? entryId : -1;
}

// The property list is a dict with Version 1 and an Array holding, in order, a URL dict, three
// fixed numbers, the header map, a null-token string, and the Content-Type value, which is empty
// when absent.
QByteArray CacheDbBuilder::responseObject(const std::map<QString, QVariant> &headers, const QString &url)
{
    QVariantMap headerMap;
    for (const auto &[name, value] : headers)
        headerMap.insert(name, value);
    // The lookup is exact and case-sensitive on "Content-Type".
    const auto contentType = headers.find(QStringLiteral("Content-Type"));
    const QVariantList array{
        QVariantMap{{QStringLiteral("_CFURLString"), url}, {QStringLiteral("_CFURLStringType"), 15}},
        615714299.92823,
        0,
        200,
        headerMap,
        QStringLiteral("__CFURLResponseNullTokenString__"),
        contentType == headers.end() ? QString() : contentType->second.toString(),
    };
    return binaryPropertyList(QVariantMap{{QStringLiteral("Version"), 1}, {QStringLiteral("Array"), array}});
}

// plist_to_bin allocates the buffer; it is copied into the QByteArray before plist_to_bin_free
// releases it, and freeing the root frees the whole tree.
QByteArray CacheDbBuilder::binaryPropertyList(const QVariant &root)
{
    plist_t node = toPlist(root);
    char *data = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &data, &length);
    QByteArray bytes(data, qsizetype(length));
    plist_to_bin_free(data);
    plist_free(node);
    return bytes;
}

} // namespace tessaly::cachewriter
