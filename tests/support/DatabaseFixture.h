#pragma once

#include "cachewriter/CacheDbBuilder.h"

#include <future>
#include <memory>
#include <thread>

namespace tessaly::test {

// Makes a Cache.db in folder and points the application at that cache folder, forgetting the
// connection and the answers about the previous one.
std::unique_ptr<cachewriter::CacheDbBuilder> makeApplicationCache(const QString &folder,
                                                                  cachewriter::CacheDbLayout layout);

// True when the database lock is free for another thread and the connection is closed: nothing
// stayed held after a use of the database.
bool databaseIsReleased();

// Holds the database lock on a thread of its own, as a running search does.
// Threads: made and released on one thread; the lock is held on the holder's own thread.
class DatabaseLockHolder {
public:
    DatabaseLockHolder(); // returns once the lock is held
    ~DatabaseLockHolder();
    DatabaseLockHolder(const DatabaseLockHolder &) = delete;
    DatabaseLockHolder &operator=(const DatabaseLockHolder &) = delete;
    void release();

private:
    std::promise<void> release_;
    std::thread thread_;
};

} // namespace tessaly::test
