#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tessaly {

// The system log: one line per call, written to standard error.
// Threads: any thread.
class SystemLog {
public:
    static void log(const QString &line);

    // Receives every logged line as well (tests capture lines through it); returns the previous sink.
    using Sink = std::function<void(const QString &line)>;
    static Sink setSink(Sink sink);
};

// Collects the lines logged while it exists. Threads: any thread.
class SystemLogCapture {
public:
    SystemLogCapture();
    ~SystemLogCapture();
    QStringList lines() const;
    int count(const QString &line) const;

private:
    struct State;
    State *state_;
    SystemLog::Sink previous_;
};

} // namespace tessaly
