/*
 * Reads and writes the files that hold cached bodies. A new file is written under a random hidden
 * name beside its destination and renamed over it only when every byte got out, so readers see
 * either the old file or the whole new one; PendingFile owns that name and removes it on any
 * failure. Images are decoded by RenderService from a file, so byte bodies are first copied to a
 * temporary file. linkBodyFile hands out a body by hard link after checking that it is a readable
 * regular file.
 */
#include "cache/BodyFiles.h"

#include "platform/RenderService.h"
#include "platform/SystemLog.h"
#include "platform/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A short write only advances the cursor. EINTR retries the same chunk, and a return of 0
        // counts as failure, so the loop cannot spin forever.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// A file being written beside its destination; removed unless it was renamed into place, also when
// writing it threw.
class PendingFile {
public:
    explicit PendingFile(const QString &destination) : destination_(QFile::encodeName(destination))
    {
        const QByteArray folder = QFile::encodeName(QFileInfo(destination).path());
        // The name is made in the destination's folder so that the later rename stays on one file
        // system. O_EXCL never opens an existing file, and only a name clash (EEXIST) earns
        // another of the 16 tries.
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            path_ = folder + "/.tessaly-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
            fd_ = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
    }
    ~PendingFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // kNeverOpened means no name was ever created, so nothing that may belong to someone else
        // is unlinked. After place(), fd_ holds kClosed, so the descriptor is not closed twice and
        // the file is still removed when the rename failed.
        if (!placed_ && fd_ != kNeverOpened)
            ::unlink(path_.constData());
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    int fd() const { return fd_; }
    bool place()
    {
        const int fd = std::exchange(fd_, kClosed);
        // The file is closed first, and a failed close counts as a failed write.
        placed_ = ::close(fd) == 0 && ::rename(path_.constData(), destination_.constData()) == 0;
        return placed_;
    }

private:
    static constexpr int kNeverOpened = -1;
    static constexpr int kClosed = -2;

    QByteArray destination_;
    QByteArray path_;
    int fd_ = kNeverOpened;
    bool placed_ = false;
};

// Puts a new file at path whose contents write() gives, replacing whatever stands there.
template <typename Write> bool replaceWith(const QString &path, Write write)
{
    PendingFile file(path);
    // The chain short-circuits: without a descriptor nothing is written, and a failed write skips
    // the rename, leaving the destructor to remove the partial file.
    return file.fd() >= 0 && write(file.fd()) && file.place();
}

} // namespace

QImage BodyFiles::decodeImage(QByteArrayView bytes, QSize bound, const Cancelled &cancelled)
{
    // The temporary copy is deleted when the pointer goes at the end of this call, after decoding
    // is done.
    const std::unique_ptr<QTemporaryFile> copy = temporaryCopy(bytes);
    return copy ? decodeImageFile(copy->fileName(), bound, cancelled) : QImage();
}

QImage BodyFiles::decodeImageFile(const QString &path, QSize bound, const Cancelled &cancelled)
{
    // A header that names no picture format is not worth a process.
    if (QImageReader::imageFormat(path).isEmpty())
        return {};
    const QImage image = RenderService::render({RenderRequest::Task::Picture, path, bound}, cancelled).image;
    return image.width() == 0 ? QImage() : image;
}

std::unique_ptr<QTemporaryFile> BodyFiles::temporaryCopy(QByteArrayView bytes)
{
    const QString folder = TemporaryFolder::applicationFolder();
    // Nothing is copied for an empty body, for one larger than kLargestPreviewBody, or when there
    // is no application folder.
    if (bytes.isEmpty() || bytes.size() > kLargestPreviewBody || folder.isEmpty())
        return nullptr;
    auto copy = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/picture-XXXXXX"));
    if (!copy->open() || copy->write(bytes.data(), bytes.size()) != bytes.size() || !copy->flush())
        return nullptr;
    copy->close();
    return copy;
}

bool BodyFiles::exists(const QString &path)
{
    // stat follows links, so a dangling link counts as absent and a folder counts as present.
    return sizeAt(path).has_value();
}

std::optional<quint64> BodyFiles::sizeAt(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return quint64(info.st_size);
}

bool BodyFiles::linkBodyFile(const QString &source, const QString &destination)
{
    const QByteArray from = QFile::encodeName(source);
    struct stat body;
    // lstat: a link would be linked itself (link(2) does not follow it), and a pipe or a device
    // handed out would block or never end for whoever reads it.
    if (::lstat(from.constData(), &body) != 0 || !S_ISREG(body.st_mode) ||
        ::access(from.constData(), R_OK) != 0) {
        SystemLog::log(QStringLiteral("Unable to read file at path %1").arg(source));
        return false;
    }
    const QByteArray to = QFile::encodeName(destination);
    // link(2) fails when the destination already exists, so nothing standing there is replaced.
    if (::link(from.constData(), to.constData()) != 0) {
        SystemLog::log(QStringLiteral("Unable to write file at path %1").arg(destination));
        return false;
    }
    // The source may have been replaced since it was looked at: only the file that was found
    // regular may stand at the destination.
    struct stat linked;
    if (::lstat(to.constData(), &linked) != 0 || linked.st_dev != body.st_dev ||
        linked.st_ino != body.st_ino) {
        ::unlink(to.constData());
        SystemLog::log(QStringLiteral("Unable to read file at path %1").arg(source));
        return false;
    }
    return true;
}

bool BodyFiles::writeAtomically(const QString &path, QByteArrayView bytes)
{
    return replaceWith(path, [bytes](int fd) { return writeAll(fd, bytes); });
}

bool BodyFiles::writeAtomically(const QString &path, const ChunkSource &nextChunk)
{
    return replaceWith(path, [&nextChunk](int fd) {
        for (;;) {
            const std::optional<QByteArray> chunk = nextChunk();
            // nullopt ends in failure, and an empty chunk marks the end. For example, the chunks
            // "ab", "cd" and then an empty one give a file holding abcd.
            if (!chunk || !writeAll(fd, *chunk))
                return false;
            if (chunk->isEmpty())
                return true;
        }
    });
}

void BodyFiles::removeEntry(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // lstat is used so that a link to a folder is removed as a link and its target is left alone.
    // A path that does not exist is ignored.
    if (::lstat(native.constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(native.constData());
}

} // namespace tessaly
