#pragma once

// The main thread's stalls as a benchmark sees them: the gaps between the turns of its loop.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace tessaly::bench {

constexpr qint64 kStallNs = 16'000'000;

// Notes every gap between two turns of the main loop: a timer that asks to run every millisecond
// runs late by as long as the loop was busy elsewhere.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        longest_ = 0;
        stalls_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void stop()
    {
        tick();
        timer_.stop();
    }
    double longestMs() const { return double(longest_) / 1e6; }
    int stalls() const { return stalls_; }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 gap = now - last_;
        last_ = now;
        longest_ = std::max(longest_, gap);
        if (gap > kStallNs)
            ++stalls_;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    int stalls_ = 0;
};

} // namespace tessaly::bench
