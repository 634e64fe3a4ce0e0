#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace tessaly {

class SqliteDatabase;

// The rows of one query, read one at a time with columns addressed by name.
// Threads: only the thread that holds the connection's lock, like the connection itself.
class SqliteResultSet {
public:
    ~SqliteResultSet();
    SqliteResultSet(const SqliteResultSet &) = delete;
    SqliteResultSet &operator=(const SqliteResultSet &) = delete;

    // Steps to the next row; false when there is none or stepping failed (see hadError()).
    bool next();
    void close();

    // NULL reads as a null QString.
    QString stringForColumn(const char *column) const;
    // A view into the row, valid until the next step; NULL reads as absent.
    std::optional<QByteArrayView> bytesForColumn(const char *column) const;
    qint32 intForColumn(const char *column) const;
    qint64 int64ForColumn(const char *column) const;
    bool boolForColumn(const char *column) const;

private:
    friend class SqliteDatabase;
    SqliteResultSet(SqliteDatabase *database, sqlite3_stmt *statement, bool cached);
    int columnIndex(const char *column) const;
    void detach(); // the connection closed under us

    SqliteDatabase *database_;
    sqlite3_stmt *statement_;
    bool cached_;
    mutable std::unordered_map<std::string, int> columns_;
};

// One BLOB or TEXT value, read in pieces: a value may be far larger than memory should hold, and a
// query loads the values it gives whole.
// Threads: only the thread that holds the connection's lock, like the connection itself.
class SqliteBlob {
public:
    ~SqliteBlob();
    SqliteBlob(const SqliteBlob &) = delete;
    SqliteBlob &operator=(const SqliteBlob &) = delete;

    qint64 size() const;
    // length bytes from offset on; false when they cannot be read (the connection has the error).
    bool read(qint64 offset, char *into, qint64 length);

private:
    friend class SqliteDatabase;
    explicit SqliteBlob(sqlite3_blob *blob) : blob_(blob) {}

    sqlite3_blob *blob_;
};

// A connection to one SQLite file, made for a path and opened and closed around each use.
// Values from outside always go in as bound arguments, never as statement text.
// Threads: one thread at a time; callers serialise use with their own lock.
class SqliteDatabase {
public:
    explicit SqliteDatabase(QString path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    const QString &path() const { return path_; }

    // Opens the existing file read-write; never creates one unless asked to. Reads nothing from
    // the file, so it answers at once even while another process holds the database.
    bool open(bool createIfMissing = false);
    // Closes the file and ends any result still open; harmless when not open.
    void close();
    bool isOpen() const { return db_ != nullptr; }

    void setBusyTimeout(std::chrono::milliseconds timeout);
    void setShouldCacheStatements(bool cache);

    // Whether the database has that table, or that table that column (letter case aside); none when
    // the question could not be answered (a busy or damaged database).
    std::optional<bool> tableExists(const QString &table);
    std::optional<bool> columnExists(const QString &column, const QString &table);
    // Whether a transaction is open on the connection (SQLite is out of its autocommit mode).
    bool isInTransaction() const;

    // A result to step through, or nullptr when the statement cannot run.
    std::unique_ptr<SqliteResultSet> executeQuery(const QString &sql, const QVariantList &arguments = {});
    bool executeUpdate(const QString &sql, const QVariantList &arguments = {});
    // The value in column of the row rowid of table, to read in pieces; nullptr when there is no
    // such row, the table has no row numbers (a view, a table WITHOUT ROWID) or the value is
    // neither BLOB nor TEXT. Close it before the connection.
    std::unique_ptr<SqliteBlob> openBlob(const QString &table, const QString &column, qint64 rowid);

    // Whether the last statement ended with an SQLite error code (1 to 99).
    bool hadError() const;
    int lastErrorCode() const;
    QString lastErrorMessage() const;

    // The latest failure since the connection was opened, kept while later statements succeed (a
    // rollback after a failed statement would otherwise hide it); none when nothing failed.
    struct Failure {
        int code = 0;
        QString message;
    };
    const std::optional<Failure> &lastFailure() const { return lastFailure_; }
    int changes() const;

private:
    friend class SqliteResultSet;
    sqlite3_stmt *prepare(const QString &sql, const QVariantList &arguments, bool *cached);
    void release(SqliteResultSet *result, sqlite3_stmt *statement, bool cached);
    void clearStatementCache();
    // Keeps the connection's error as the latest failure when the last call ended with one.
    void noteFailure();
    void setPageCacheOnce();
    // Whether the query gives a row; none when it could not run or stepping failed.
    std::optional<bool> anyRow(const QString &sql, const QVariantList &arguments);

    QString path_;
    sqlite3 *db_ = nullptr;
    std::chrono::milliseconds busyTimeout_{0};
    bool cacheStatements_ = false;
    bool pageCacheSet_ = false;
    std::unordered_map<std::string, sqlite3_stmt *> statementCache_;
    std::unordered_set<sqlite3_stmt *> statementsInUse_;
    std::unordered_set<SqliteResultSet *> openResults_;
    std::optional<Failure> lastFailure_;
};

} // namespace tessaly
