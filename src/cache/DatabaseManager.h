#pragma once

#include "platform/SqliteDatabase.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace tessaly {

// The one holder of Safari's Cache.db connection and of the database lock. Every user of the
// connection holds lock() from before its open until after its close.
// Threads: sharedManager(), databasePath() and database() are first called on the main thread;
// canOpenDatabase() on the main thread; the two schema probes only by holders of the lock.
class DatabaseManager {
public:
    static DatabaseManager &sharedManager();

    const QString &databasePath();
    SqliteDatabase &database();
    std::recursive_mutex &lock() { return lock_; }

    // How long a statement waits while another process holds Cache.db: kBusyRetryLimit unless a
    // test shortens it. Called by holders of the lock.
    static constexpr std::chrono::seconds kBusyRetryLimit{10};
    void setBusyTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds busyTimeout() const { return busyTimeout_; }

    // The permission probe: whether Cache.db can be opened. Worked out once per process.
    bool canOpenDatabase();
    // Whether cfurl_cache_receiver_data exists. Stored once the database could be opened and its
    // query could run; until then each request asks again and answers no meanwhile.
    bool receiverTableExists();
    // Whether that table has the column isDataOnFS; stored as receiverTableExists() is.
    bool isDataOnFSColumnExists();

    struct Layout {
        bool receiverTable = false;
        bool isDataOnFSColumn = false;
    };
    // What both schema probes answer, asked in that order; none when the database could not answer
    // them (busy, damaged), so that nothing is composed for a layout that was only guessed.
    std::optional<Layout> layout();

    // Forgets the path, the connection, the busy timeout set and every stored answer (tests switch
    // caches with it).
    void resetForTesting();

private:
    DatabaseManager() = default;
    // Runs lookUp on the connection, opened for it when it is not open yet; no when it cannot be
    // opened or lookUp has no answer.
    template <typename LookUp> bool withConnection(LookUp lookUp);
    // The stored answers, worked out on the open connection when missing; a query that failed
    // leaves them missing.
    std::optional<bool> lookUpReceiverTable(SqliteDatabase &db);
    std::optional<bool> lookUpIsDataOnFSColumn(SqliteDatabase &db);

    std::unique_ptr<SqliteDatabase> database_;
    QString databasePath_;
    std::optional<bool> canOpenDatabase_;
    std::optional<bool> receiverTableExists_;
    std::optional<bool> isDataOnFSColumnExists_;
    std::chrono::milliseconds busyTimeout_ = kBusyRetryLimit;
    std::recursive_mutex lock_;
};

} // namespace tessaly
