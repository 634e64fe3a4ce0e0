#pragma once

#include "operations/ExportOperation.h"
#include "platform/NotificationCenter.h"

#include <QStringList>

#include <mutex>

namespace tessaly::test {

// The download notices posted while it exists, in the order posted.
// Threads: made and read on one thread; notices may come from any thread.
class DownloadNotices {
public:
    DownloadNotices()
        : observation_(NotificationCenter::defaultCenter().addObserver(
              kDownloadFileFinished, [this](const QString &, const QString &object) {
                  std::lock_guard guard(mutex_);
                  paths_ << object;
              }))
    {
    }
    QStringList paths() const
    {
        std::lock_guard guard(mutex_);
        return paths_;
    }

private:
    mutable std::mutex mutex_;
    QStringList paths_;
    NotificationCenter::Observation observation_;
};

} // namespace tessaly::test
