#pragma once

#include "platform/SystemLog.h"

#include <QStringList>

#include <mutex>
#include <stdexcept>

namespace tessaly::test {

// While it exists, logging a line throws, as a failing allocation inside an operation would; the
// lines that report a caught exception ("Exception PATH ...") are let through. Keeps every line.
// Threads: any thread.
class ThrowingSystemLog {
public:
    ThrowingSystemLog()
        : previous_(SystemLog::setSink([this](const QString &line) {
              {
                  std::lock_guard lock(mutex_);
                  lines_ << line;
              }
              if (!line.startsWith(QLatin1String("Exception PATH ")))
                  throw std::runtime_error("logging failed");
          }))
    {
    }
    ~ThrowingSystemLog() { SystemLog::setSink(std::move(previous_)); }
    ThrowingSystemLog(const ThrowingSystemLog &) = delete;
    ThrowingSystemLog &operator=(const ThrowingSystemLog &) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
    SystemLog::Sink previous_;
};

} // namespace tessaly::test
