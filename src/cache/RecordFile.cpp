/*
 * Reads one record file through a descriptor opened once, whose single fstat also gives the size
 * and modification time. Every read goes through readAt(), a pread() loop at an explicit offset,
 * so position_ is the only cursor and the descriptor's own offset never moves. Small reads are
 * served from window_ by fillWindow() and refillWindow(). read() and readExactly() try the window
 * first and fall back to readUpTo(), which copies what the window already holds, reads large
 * remainders straight into kChunkSize pieces, and refills the window for small ones.
 */
#include "cache/RecordFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// Larger reads go to the file in pieces of this size, so memory follows the bytes actually there.
constexpr quint64 kChunkSize = 1 << 20;

// Nanoseconds are truncated to milliseconds: tv_sec 5 with tv_nsec 999999999 gives 5999 ms.
QDateTime modificationTime(const struct stat &info)
{
#if defined(__APPLE__)
    const struct timespec &time = info.st_mtimespec;
#else
    const struct timespec &time = info.st_mtim;
#endif
    // In UTC: a local time would look the zone up again for every record.
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000, Qt::UTC);
}

} // namespace

RecordFile::RecordFile(const QString &path)
{
    // Non-blocking so that opening a pipe that is named like a record cannot hang the reader.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // fd_ stays -1, so isOpen() is false and size() has no value.
    if (fd < 0)
        return;
    struct stat info;
    // When fstat fails the file stays open, but size_ and modified_ stay unset, so remaining() has
    // no value.
    if (::fstat(fd, &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            ::close(fd);
            return;
        }
        size_ = quint64(info.st_size);
        modified_ = modificationTime(info);
    }
    fd_ = fd;
}

RecordFile::~RecordFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void RecordFile::skip(quint64 count)
{
    const quint64 limit = std::numeric_limits<quint64>::max();
    // Saturates instead of wrapping: position_ max-10 plus 20 gives max, and the next read finds
    // the end.
    position_ = count > limit - position_ ? limit : position_ + count;
}

std::optional<quint64> RecordFile::remaining() const
{
    if (!size_)
        return std::nullopt;
    // A position past the end gives 0, not a wrapped difference.
    return position_ < *size_ ? *size_ - position_ : 0;
}

qint64 RecordFile::readAt(quint64 offset, char *buffer, quint64 count) const
{
    if (fd_ < 0)
        return -1;
    // An offset the off_t cast would turn negative reads as end of file.
    if (offset > quint64(std::numeric_limits<off_t>::max()))
        return 0;
    quint64 done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, buffer + done, size_t(count - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // End of file: the bytes read so far are returned, possibly fewer than count.
        if (got == 0)
            break;
        done += quint64(got);
    }
    return qint64(done);
}

std::optional<QByteArray> RecordFile::readUpTo(quint64 count)
{
    QByteArray bytes;
    // The reservation is capped by the bytes left, so a huge count on a small file allocates
    // little.
    if (size_)
        bytes.reserve(qsizetype(std::min(count, remaining().value_or(0))));
    while (quint64(bytes.size()) < count) {
        const quint64 wanted = count - quint64(bytes.size());
        const quint64 windowEnd = windowStart_ + windowLength_;
        // Window hit: with windowStart_ 0, windowLength_ 1024, position_ 1000 and 100 wanted, 24
        // bytes come from here and the loop refills at 1024 for the other 76.
        if (position_ >= windowStart_ && position_ < windowEnd) {
            const quint64 take = std::min(wanted, windowEnd - position_);
            bytes.append(window_.data() + (position_ - windowStart_), qsizetype(take));
            position_ += take;
            continue;
        }
        if (wanted >= kWindowSize) {
            QByteArray chunk(qsizetype(std::min(wanted, kChunkSize)), Qt::Uninitialized);
            const qint64 got = readAt(position_, chunk.data(), quint64(chunk.size()));
            if (got < 0)
                return std::nullopt;
            bytes.append(chunk.constData(), qsizetype(got));
            position_ += quint64(got);
            // A short chunk means the end of the file.
            if (got < chunk.size())
                break;
            continue;
        }
        const qint64 got = refillWindow();
        if (got < 0)
            return std::nullopt;
        // After a refill with bytes, the next pass copies them through the branch above.
        if (got == 0)
            break;
    }
    return bytes;
}

qint64 RecordFile::refillWindow()
{
    const qint64 got = readAt(position_, window_.data(), kWindowSize);
    windowStart_ = position_;
    windowLength_ = got < 0 ? 0 : quint64(got);
    return got;
}

bool RecordFile::fillWindow(quint64 count)
{
    if (count > kWindowSize)
        return false;
    const quint64 windowEnd = windowStart_ + windowLength_;
    // The window already covers the bytes, so no system call is made.
    if (position_ >= windowStart_ && position_ <= windowEnd && count <= windowEnd - position_)
        return true;
    const qint64 got = refillWindow();
    return got >= 0 && quint64(got) >= count;
}

std::optional<QByteArrayView> RecordFile::readInWindow(quint64 count)
{
    if (count == 0)
        return QByteArrayView();
    if (!fillWindow(count))
        return std::nullopt;
    // The view points into window_ and is overwritten by the next refill.
    const QByteArrayView bytes(window_.data() + (position_ - windowStart_), qsizetype(count));
    position_ += count;
    return bytes;
}

std::optional<QByteArray> RecordFile::readExactly(quint64 count)
{
    if (const std::optional<QByteArrayView> bytes = readInWindow(count))
        return bytes->toByteArray();
    const std::optional<quint64> left = remaining();
    // A known size that is too short fails before anything is allocated.
    if (left && count > *left)
        return std::nullopt;
    std::optional<QByteArray> bytes = readUpTo(count);
    // With an unknown size, a short read is only found here.
    if (!bytes || quint64(bytes->size()) != count)
        return std::nullopt;
    return bytes;
}

bool RecordFile::read(char *into, quint64 count)
{
    if (const std::optional<QByteArrayView> bytes = readInWindow(count)) {
        std::memcpy(into, bytes->data(), size_t(count));
        return true;
    }
    const std::optional<QByteArray> bytes = readExactly(count);
    if (!bytes)
        return false;
    std::memcpy(into, bytes->constData(), size_t(count));
    return true;
}

} // namespace tessaly
