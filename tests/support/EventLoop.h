#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace tessaly::test {

// Runs the main loop until the condition holds or the time is up; answers the condition.
inline bool processEventsUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Delivers everything already posted to the main queue.
inline void drainMainQueue()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace tessaly::test
