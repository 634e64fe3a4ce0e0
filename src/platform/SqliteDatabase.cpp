/*
 * Wraps an SQLite connection: SqliteDatabase prepares and binds statements, optionally reusing
 * them from a cache keyed by their SQL text, and either hands them to a SqliteResultSet to step or
 * steps them itself for updates. Each prepared statement sits in statementsInUse_ until release,
 * which resets a cached one and finalizes the rest, so a cached statement is never handed out
 * twice at once. close detaches open results so that their own close does nothing, then finalizes
 * the statements. SqliteBlob reads one value in pieces, and errors are kept in lastFailure_
 * through noteFailure.
 */
#include "platform/SqliteDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace tessaly {

namespace {
// Lowercases byte by byte so that column names match regardless of letter case; the unsigned char
// cast keeps negative chars out of tolower.
std::string lowercase(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Null kinds bind as NULL, byte arrays as BLOB, bool and the integer kinds as 64-bit integers,
// double as REAL, and anything else as its UTF-8 string; SQLITE_TRANSIENT makes SQLite copy the
// bytes, since the local QByteArray ends with its case.
bool bindArgument(sqlite3_stmt *statement, int index, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return sqlite3_bind_null(statement, index) == SQLITE_OK;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, value.toDouble()) == SQLITE_OK;
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, index, text.constData(), sqlite3_uint64(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
    }
    }
}
} // namespace

// ---- SqliteResultSet ----

SqliteResultSet::SqliteResultSet(SqliteDatabase *database, sqlite3_stmt *statement, bool cached)
    : database_(database), statement_(statement), cached_(cached)
{
}

SqliteResultSet::~SqliteResultSet()
{
    close();
}

bool SqliteResultSet::next()
{
    if (!statement_)
        return false;
    const int rc = sqlite3_step(statement_);
    // SQLITE_DONE is the normal end; any other code besides a row is recorded on the connection as
    // a failure.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        database_->noteFailure();
    return rc == SQLITE_ROW;
}

void SqliteResultSet::close()
{
    if (!statement_)
        return;
    // release drops this result from the connection's set and resets or finalizes the statement;
    // clearing statement_ makes a second close, or the destructor's, do nothing.
    database_->release(this, statement_, cached_);
    statement_ = nullptr;
}

void SqliteResultSet::detach()
{
    // The connection is closing and deals with the statement itself, so this result must not
    // release it again.
    statement_ = nullptr;
}

int SqliteResultSet::columnIndex(const char *column) const
{
    if (!statement_)
        return -1;
    // The name map is built on the first lookup and kept for the statement's life; with duplicate
    // names, emplace keeps the first column.
    if (columns_.empty()) {
        const int count = sqlite3_column_count(statement_);
        for (int i = 0; i < count; ++i)
            columns_.emplace(lowercase(sqlite3_column_name(statement_, i)), i);
    }
    const auto found = columns_.find(lowercase(column));
    return found == columns_.end() ? -1 : found->second;
}

QString SqliteResultSet::stringForColumn(const char *column) const
{
    const int index = columnIndex(column);
    // NULL is checked first so that it gives a null QString, set apart from the empty text handled
    // below.
    if (index < 0 || sqlite3_column_type(statement_, index) == SQLITE_NULL)
        return {};
    // The text is fetched before its byte count so that the count is of the UTF-8 form.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement_, index));
    const int length = sqlite3_column_bytes(statement_, index);
    if (!text)
        return {};
    QString result = QString::fromUtf8(text, length);
    if (result.isNull())
        result = QLatin1String(""); // an empty text is not NULL
    return result;
}

std::optional<QByteArrayView> SqliteResultSet::bytesForColumn(const char *column) const
{
    const int index = columnIndex(column);
    if (index < 0 || sqlite3_column_type(statement_, index) == SQLITE_NULL)
        return std::nullopt;
    const void *data = sqlite3_column_blob(statement_, index);
    const int length = sqlite3_column_bytes(statement_, index);
    // A zero-length BLOB may come back as a null pointer, so the length is forced to 0 and the
    // view is present but empty.
    return QByteArrayView(static_cast<const char *>(data), data ? length : 0);
}

qint32 SqliteResultSet::intForColumn(const char *column) const
{
    const int index = columnIndex(column);
    // A missing column reads as 0, as a NULL value does.
    return index < 0 ? 0 : sqlite3_column_int(statement_, index);
}

qint64 SqliteResultSet::int64ForColumn(const char *column) const
{
    const int index = columnIndex(column);
    return index < 0 ? 0 : sqlite3_column_int64(statement_, index);
}

bool SqliteResultSet::boolForColumn(const char *column) const
{
    return int64ForColumn(column) != 0;
}

// ---- SqliteBlob ----

SqliteBlob::~SqliteBlob()
{
    sqlite3_blob_close(blob_);
}

qint64 SqliteBlob::size() const
{
    return sqlite3_blob_bytes(blob_);
}

bool SqliteBlob::read(qint64 offset, char *into, qint64 length)
{
    // A value never exceeds what an int counts, so neither does a piece of it that exists.
    if (offset < 0 || length < 0 || offset + length > size())
        return false;
    return sqlite3_blob_read(blob_, into, int(length), int(offset)) == SQLITE_OK;
}

// ---- SqliteDatabase ----

SqliteDatabase::SqliteDatabase(QString path) : path_(std::move(path)) {}

SqliteDatabase::~SqliteDatabase()
{
    close();
}

bool SqliteDatabase::open(bool createIfMissing)
{
    // Opening a connection that is already open does nothing and succeeds.
    if (db_)
        return true;
    int flags = SQLITE_OPEN_READWRITE;
    if (createIfMissing)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path_.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A handle may be allocated even when the open fails, so it is closed here; closing a null
        // handle does nothing.
        sqlite3_close_v2(db);
        return false;
    }
    db_ = db;
    // A new open forgets failures from an earlier one.
    lastFailure_.reset();
    if (busyTimeout_.count() > 0)
        sqlite3_busy_timeout(db_, int(busyTimeout_.count()));
    // The cache size belongs to the connection, so each new connection sets it again on its first
    // prepare.
    pageCacheSet_ = false;
    return true;
}

void SqliteDatabase::close()
{
    if (!db_)
        return;
    // Results that outlive the connection are detached first, so their later close touches neither
    // the closed connection nor a finalized statement.
    for (SqliteResultSet *result : openResults_)
        result->detach();
    openResults_.clear();
    // A statement in use that also sits in the cache is left for clearStatementCache, so that none
    // is finalized twice.
    for (sqlite3_stmt *statement : statementsInUse_)
        if (std::none_of(statementCache_.begin(), statementCache_.end(),
                         [statement](const auto &entry) { return entry.second == statement; }))
            sqlite3_finalize(statement);
    statementsInUse_.clear();
    clearStatementCache();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SqliteDatabase::setPageCacheOnce()
{
    if (pageCacheSet_)
        return;
    // A search reads the same pages again for every page of results; a larger page cache keeps
    // them. The setting needs the schema: asked at the open, it would wait out the busy limit
    // whenever another process holds the database, even for a connection that only tests the open.
    // A statement that names no table (BEGIN) leaves the schema unread too, so the setting never
    // waits: a busy database leaves it to the next statement, and the statement's own wait stays
    // the only one.
    sqlite3_busy_timeout(db_, 0);
    // A negative cache_size counts kibibytes rather than pages. When this fails, pageCacheSet_
    // stays false and the next prepare tries again.
    pageCacheSet_ = sqlite3_exec(db_, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr) == SQLITE_OK;
    // The configured wait is restored for the statements that follow.
    sqlite3_busy_timeout(db_, int(busyTimeout_.count()));
}

void SqliteDatabase::clearStatementCache()
{
    for (auto &entry : statementCache_)
        sqlite3_finalize(entry.second);
    statementCache_.clear();
}

void SqliteDatabase::setBusyTimeout(std::chrono::milliseconds timeout)
{
    busyTimeout_ = timeout;
    // Applied at once to an open connection; a later open applies it again when it is above zero.
    if (db_)
        sqlite3_busy_timeout(db_, int(timeout.count()));
}

void SqliteDatabase::setShouldCacheStatements(bool cache)
{
    cacheStatements_ = cache;
    if (!cache)
        clearStatementCache();
}

std::optional<bool> SqliteDatabase::anyRow(const QString &sql, const QVariantList &arguments)
{
    const std::unique_ptr<SqliteResultSet> result = executeQuery(sql, arguments);
    if (!result)
        return std::nullopt;
    if (result->next())
        return true;
    // No row, or a step that failed: only the first is an answer.
    if (hadError())
        return std::nullopt;
    return false;
}

std::optional<bool> SqliteDatabase::tableExists(const QString &table)
{
    // lower() on both sides makes the match ignore letter case, and the table name goes in as a
    // bound argument.
    return anyRow(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)"),
        {table});
}

std::optional<bool> SqliteDatabase::columnExists(const QString &column, const QString &table)
{
    return anyRow(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE lower(name) = lower(?)"),
                  {table, column});
}

bool SqliteDatabase::isInTransaction() const
{
    // Autocommit is off only while an explicit transaction is open.
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

sqlite3_stmt *SqliteDatabase::prepare(const QString &sql, const QVariantList &arguments, bool *cached)
{
    *cached = false;
    if (!db_)
        return nullptr;
    // The cache key is the exact SQL text, so only identical text reuses a statement.
    const std::string key = sql.toStdString();
    sqlite3_stmt *statement = nullptr;
    if (cacheStatements_) {
        const auto found = statementCache_.find(key);
        // A cached statement still held by an open result is passed over; a fresh one is prepared,
        // and since the key is taken it stays uncached and is finalized at release.
        if (found != statementCache_.end() && !statementsInUse_.contains(found->second)) {
            statement = found->second;
            // Reset and cleared bindings keep rows and arguments of the previous use from leaking
            // into this one.
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
            *cached = true;
        }
    }
    if (!statement) {
        if (sqlite3_prepare_v2(db_, key.c_str(), int(key.size()), &statement, nullptr) != SQLITE_OK) {
            noteFailure();
            sqlite3_finalize(statement);
            return nullptr;
        }
        // The cache size is set only after a prepare has succeeded, and only once per connection.
        setPageCacheOnce();
        if (cacheStatements_ && !statementCache_.contains(key)) {
            statementCache_.emplace(key, statement);
            *cached = true;
        }
    }
    // Placeholders and arguments must match exactly: two placeholders with three arguments fail
    // rather than bind only some. release then returns the statement to the cache or finalizes it.
    if (sqlite3_bind_parameter_count(statement) != arguments.size()) {
        release(nullptr, statement, *cached);
        return nullptr;
    }
    for (int i = 0; i < arguments.size(); ++i) {
        if (!bindArgument(statement, i + 1, arguments[i])) {
            release(nullptr, statement, *cached);
            return nullptr;
        }
    }
    // Marked in use until release, which keeps the cache from handing it out a second time
    // meanwhile.
    statementsInUse_.insert(statement);
    return statement;
}

void SqliteDatabase::release(SqliteResultSet *result, sqlite3_stmt *statement, bool cached)
{
    if (result)
        openResults_.erase(result);
    statementsInUse_.erase(statement);
    if (cached)
        sqlite3_reset(statement);
    else
        sqlite3_finalize(statement);
}

std::unique_ptr<SqliteResultSet> SqliteDatabase::executeQuery(const QString &sql,
                                                              const QVariantList &arguments)
{
    bool cached = false;
    sqlite3_stmt *statement = prepare(sql, arguments, &cached);
    if (!statement)
        return nullptr;
    std::unique_ptr<SqliteResultSet> result(new SqliteResultSet(this, statement, cached));
    // Registered so that close() can detach the result if the connection closes first.
    openResults_.insert(result.get());
    return result;
}

bool SqliteDatabase::executeUpdate(const QString &sql, const QVariantList &arguments)
{
    bool cached = false;
    sqlite3_stmt *statement = prepare(sql, arguments, &cached);
    if (!statement)
        return false;
    int rc;
    // Any rows the statement gives are stepped past and thrown away; only the final code counts.
    do {
        rc = sqlite3_step(statement);
    } while (rc == SQLITE_ROW);
    release(nullptr, statement, cached); // keeps the step's error code as the connection's last error
    if (rc != SQLITE_DONE)
        noteFailure();
    return rc == SQLITE_DONE;
}

std::unique_ptr<SqliteBlob> SqliteDatabase::openBlob(const QString &table, const QString &column,
                                                     qint64 rowid)
{
    if (!db_)
        return nullptr;
    sqlite3_blob *blob = nullptr;
    // Flags 0 open the value read-only, in the main database.
    if (sqlite3_blob_open(db_, "main", table.toUtf8().constData(), column.toUtf8().constData(), rowid, 0,
                          &blob) != SQLITE_OK) {
        // As with open, a handle left after a failure is closed; closing a null handle does
        // nothing.
        sqlite3_blob_close(blob);
        return nullptr;
    }
    return std::unique_ptr<SqliteBlob>(new SqliteBlob(blob));
}

bool SqliteDatabase::hadError() const
{
    const int code = lastErrorCode();
    // Primary error codes are 1 to 99: SQLITE_OK is 0 and SQLITE_ROW and SQLITE_DONE are 100 and
    // 101, so a step that ended normally is no error.
    return code >= 1 && code <= 99;
}

void SqliteDatabase::noteFailure()
{
    // Only a real error replaces lastFailure_, so a later success leaves the earlier failure
    // readable.
    if (hadError())
        lastFailure_ = Failure{lastErrorCode(), lastErrorMessage()};
}

int SqliteDatabase::lastErrorCode() const
{
    // A closed connection reports code 0, an empty message and no changes.
    return db_ ? sqlite3_errcode(db_) : 0;
}

QString SqliteDatabase::lastErrorMessage() const
{
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
}

int SqliteDatabase::changes() const
{
    return db_ ? sqlite3_changes(db_) : 0;
}

} // namespace tessaly
