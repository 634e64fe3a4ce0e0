#pragma once

#include "platform/TemporaryFolder.h"
#include "support/FakeCacheItem.h"

#include <QFile>

#include <condition_variable>
#include <mutex>

namespace tessaly::test {

// Holds an export back until the test opens it, and tells whether the export has reached it.
// Threads: any thread.
class Gate {
public:
    void open()
    {
        std::lock_guard guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool hasBeenReached() const
    {
        std::lock_guard guard(mutex_);
        return reached_;
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.wait(lock, [this] { return open_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool reached_ = false;
};

// An item whose body is a given text, written to a new file, or that fails to export when it has no
// body; an export of it may wait at a gate first.
class BodyItem : public FakeCacheItem {
public:
    QByteArray body;
    std::shared_ptr<Gate> gate;

    bool exportItemAtPath(const QString &path) const override
    {
        // The side preview writes the body into the temporary folder too; only exports wait.
        if (gate && !path.startsWith(TemporaryFolder::applicationFolder()))
            gate->pass();
        if (body.isNull())
            return false;
        QFile file(path);
        return file.open(QIODevice::NewOnly) && file.write(body) == body.size();
    }

    static std::shared_ptr<BodyItem> make(const QString &filename, const QByteArray &body,
                                          std::shared_ptr<Gate> gate = {})
    {
        static int counter = 0;
        auto item = std::make_shared<BodyItem>();
        item->filename_ = filename;
        item->url_ = QStringLiteral("https://example.com/%1/%2").arg(QString::number(++counter), filename);
        // One date for all: the table keeps items of equal date in the order they were added.
        item->date_ = QDateTime(QDate(2020, 1, 1), QTime(12, 0));
        item->body = body;
        item->gate = std::move(gate);
        return item;
    }
};

} // namespace tessaly::test
