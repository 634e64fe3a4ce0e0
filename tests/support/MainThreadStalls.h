#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace tessaly::test {

// The longest time the main loop went without turning while this lives: a timer that should fire
// every millisecond notes the gaps between its turns.
// Threads: the main thread.
class MainThreadStalls {
public:
    MainThreadStalls()
    {
        ticker_.setInterval(1);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { note(); });
        sinceTurn_.start();
        ticker_.start();
    }

    // In milliseconds, the time since the last turn included.
    qint64 longest()
    {
        note();
        return longest_;
    }

private:
    void note() { longest_ = std::max(longest_, sinceTurn_.restart()); }

    QTimer ticker_;
    QElapsedTimer sinceTurn_;
    qint64 longest_ = 0;
};

} // namespace tessaly::test
