#pragma once

#include "platform/SqliteDatabase.h"

#include <QtGlobal>

#include <functional>
#include <mutex>

namespace tessaly {

class DatabaseManager;

// One use of Safari's Cache.db: holds the database lock from before the connection is opened until
// after it is closed again, for as long as the object lives. The search, the body reads and
// exports of database items, and the deletions each hold one.
//
//     DatabaseSession session;
//     if (!session.isOpen())
//         return; // "Could not open db." is already logged
//     ... session.database() ...
//
// A thread that holds a session may make another (the lock is recursive); the inner one then finds
// the connection open and leaves closing it to the outer one.
// Threads: any; a session stays on the thread that made it.
class DatabaseSession {
public:
    // Takes the lock, waiting while another thread holds it, then opens the connection, unless
    // stillWanted (asked once the lock is held) answers no.
    explicit DatabaseSession(const std::function<bool()> &stillWanted = {});
    ~DatabaseSession();
    DatabaseSession(const DatabaseSession &) = delete;
    DatabaseSession &operator=(const DatabaseSession &) = delete;

    bool isOpen() const { return open_; }
    DatabaseManager &manager() const { return manager_; }
    SqliteDatabase &database() const;

private:
    DatabaseManager &manager_;
    // A member, so that the lock is let go also when the constructor ends with an exception.
    std::unique_lock<std::recursive_mutex> lock_;
    bool open_ = false;
    bool openedHere_ = false;
};

// Writes "Err %d: %@" with the connection's last error code and message; answers the code.
qint32 logDatabaseError(const SqliteDatabase &db);
// The same for a failure kept from earlier (a rollback since has cleared the connection's error).
qint32 logDatabaseFailure(const SqliteDatabase::Failure &failure);

} // namespace tessaly
