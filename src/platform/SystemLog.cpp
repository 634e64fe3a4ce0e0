/*
 * Writes each logged line to standard error with a "tessaly: " prefix and also hands it to one
 * replaceable sink, with one process-wide mutex guarding both the write and any sink swap.
 * SystemLogCapture installs a sink that appends to its own locked list and restores the previous
 * sink when destroyed, so nested captures must end in reverse order.
 */
#include "platform/SystemLog.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace tessaly {

namespace {
std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}
SystemLog::Sink &currentSink()
{
    static SystemLog::Sink sink;
    return sink;
}
} // namespace

void SystemLog::log(const QString &line)
{
    std::lock_guard lock(logMutex());
    const QByteArray text = line.toUtf8();
    std::fprintf(stderr, "tessaly: %s\n", text.constData());
    // The sink runs while the mutex is held, so a sink must not log itself.
    if (currentSink())
        currentSink()(line);
}

SystemLog::Sink SystemLog::setSink(Sink sink)
{
    std::lock_guard lock(logMutex());
    return std::exchange(currentSink(), std::move(sink));
}

struct SystemLogCapture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

SystemLogCapture::SystemLogCapture() : state_(new State)
{
    State *state = state_;
    previous_ = SystemLog::setSink([state](const QString &line) {
        std::lock_guard lock(state->mutex);
        state->lines << line;
    });
}

SystemLogCapture::~SystemLogCapture()
{
    SystemLog::setSink(std::move(previous_));
    delete state_;
}

QStringList SystemLogCapture::lines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

int SystemLogCapture::count(const QString &line) const
{
    std::lock_guard lock(state_->mutex);
    return int(state_->lines.count(line));
}

} // namespace tessaly
