#pragma once

// The main thread's stalls as a benchmark sees them: the gaps between the turns of its loop.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include <time.h>

namespace tessaly::bench {

constexpr qint64 kStallNs = 16'000'000;

// Notes every gap between two turns of the main loop: a timer that asks to run every millisecond
// runs late by as long as the loop was busy elsewhere. Of each gap, the part that the main thread
// spent on a processor is what the program does; the rest is time the system gave to other threads,
// a lot of it when other programs keep every core busy.
// Threads: the main thread.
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
        longestBusy_ = 0;
        stalls_ = 0;
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuNs();
        timer_.start();
    }
    void stop()
    {
        tick();
        timer_.stop();
    }
    double longestMs() const { return double(longest_) / 1e6; }
    double longestBusyMs() const { return double(longestBusy_) / 1e6; }
    int stalls() const { return stalls_; }

private:
    // The time that the calling thread has spent on a processor.
    static qint64 threadCpuNs()
    {
        timespec now;
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 gap = now - last_;
        last_ = now;
        longest_ = std::max(longest_, gap);
        const qint64 cpu = threadCpuNs();
        longestBusy_ = std::max(longestBusy_, cpu - lastCpu_);
        lastCpu_ = cpu;
        if (gap > kStallNs)
            ++stalls_;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longest_ = 0;
    qint64 longestBusy_ = 0;
    int stalls_ = 0;
};

} // namespace tessaly::bench
