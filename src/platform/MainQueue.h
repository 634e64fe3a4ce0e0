#pragma once

#include <functional>

namespace tessaly {

// Hands work to the application's main thread, as the results of background operations travel.
// Threads: post() may be called from any thread; the function runs later on the main thread, and
// functions posted from one thread run in the order they were posted.
class MainQueue {
public:
    static void post(std::function<void()> function);
    static bool isMainThread();
};

} // namespace tessaly
