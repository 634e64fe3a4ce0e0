#pragma once

#include <QFile>
#include <QStringList>

#include <map>

#include <sys/inotify.h>
#include <unistd.h>

namespace tessaly::test {

// Notes every opening of the files it watches, by any process, from its making on: a file that a
// preview must never read stays unopened.
// Threads: the thread that made it.
class OpenWatch {
public:
    explicit OpenWatch(const QStringList &paths) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString &path : paths)
            watches_[::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN)] = path;
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // Whether every file could be watched.
    bool isValid() const { return fd_ >= 0 && !watches_.count(-1); }

    // The files opened so far, once per opening.
    QStringList openedFiles()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->mask & IN_OPEN)
                    opened_ << watches_[event->wd];
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opened_;
    }

private:
    int fd_;
    std::map<int, QString> watches_;
    QStringList opened_;
};

} // namespace tessaly::test
