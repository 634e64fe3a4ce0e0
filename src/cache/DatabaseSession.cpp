/*
 * Holds the manager's recursive lock for a session's whole life and opens the connection unless
 * the caller no longer wants it. Only a session that opened the connection closes it. Two helpers
 * log SQLite errors and return the code.
 */
#include "cache/DatabaseSession.h"

#include "cache/DatabaseManager.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"

namespace tessaly {

DatabaseSession::DatabaseSession(const std::function<bool()> &stillWanted)
    : manager_(DatabaseManager::sharedManager()), lock_(manager_.lock())
{
    // When not wanted, open_ and openedHere_ stay false: nothing is closed later, though the lock
    // is held.
    if (stillWanted && !stillWanted())
        return;
    SqliteDatabase &db = manager_.database();
    openedHere_ = !db.isOpen();
    open_ = db.open();
    if (!open_)
        SystemLog::log(QStringLiteral("Could not open db."));
}

DatabaseSession::~DatabaseSession()
{
    if (openedHere_)
        manager_.database().close();
}

SqliteDatabase &DatabaseSession::database() const
{
    return manager_.database();
}

qint32 logDatabaseError(const SqliteDatabase &db)
{
    return logDatabaseFailure({db.lastErrorCode(), db.lastErrorMessage()});
}

qint32 logDatabaseFailure(const SqliteDatabase::Failure &failure)
{
    // The code is returned so that a caller can pass it on.
    SystemLog::log(QStringLiteral("Err %1: %2").arg(failure.code).arg(failure.message));
    return failure.code;
}

} // namespace tessaly
