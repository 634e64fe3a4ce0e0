/*
 * Points the application at a built cache and checks or holds the shared database lock from
 * threads of their own. makeApplicationCache builds the database, redirects the cache path to its
 * folder, then resets the shared manager. databaseIsReleased probes the lock from a fresh thread.
 * DatabaseLockHolder takes the lock on its own thread and keeps it until release or destruction.
 */
#include "support/DatabaseFixture.h"

#include "cache/DatabaseManager.h"
#include "cache/Util.h"

namespace tessaly::test {

using namespace cachewriter;

std::unique_ptr<CacheDbBuilder> makeApplicationCache(const QString &folder, CacheDbLayout layout)
{
    auto builder = std::make_unique<CacheDbBuilder>(folder, layout);
    Util::setSafariCachePathForTesting(builder->folder());
    DatabaseManager::sharedManager().resetForTesting();
    return builder;
}

bool databaseIsReleased()
{
    DatabaseManager &manager = DatabaseManager::sharedManager();
    bool locked = false;
    // The probe runs on a new thread, so a hold by any other thread, such as a
    // DatabaseLockHolder's, makes try_lock fail.
    std::thread([&] {
        locked = manager.lock().try_lock();
        if (locked)
            manager.lock().unlock();
    }).join();
    return locked && !manager.database().isOpen();
}

DatabaseLockHolder::DatabaseLockHolder()
{
    std::promise<void> held;
    std::future<void> isHeld = held.get_future();
    // held is captured by reference; that is sound only because the constructor waits on isHeld,
    // which the thread sets once it owns the lock, before held goes out of scope.
    thread_ = std::thread([&held, released = release_.get_future()] {
        std::lock_guard lock(DatabaseManager::sharedManager().lock());
        held.set_value();
        released.wait();
    });
    isHeld.wait();
}

DatabaseLockHolder::~DatabaseLockHolder()
{
    release();
}

void DatabaseLockHolder::release()
{
    // A second release, or the destructor after release, finds the thread joined and returns here
    // instead of setting release_ twice.
    if (!thread_.joinable())
        return;
    release_.set_value();
    thread_.join();
}

} // namespace tessaly::test
