#include "cache/BodyFiles.h"

#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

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

} // namespace

QImage BodyFiles::decodeImage(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    const QImage image = QImage::fromData(bytes);
    return image.width() == 0 ? QImage() : image;
}

bool BodyFiles::exists(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

bool BodyFiles::linkBodyFile(const QString &source, const QString &destination)
{
    const QByteArray from = QFile::encodeName(source);
    if (::access(from.constData(), R_OK) != 0) {
        SystemLog::log(QStringLiteral("Unable to read file at path %1").arg(source));
        return false;
    }
    if (::link(from.constData(), QFile::encodeName(destination).constData()) != 0) {
        SystemLog::log(QStringLiteral("Unable to write file at path %1").arg(destination));
        return false;
    }
    return true;
}

bool BodyFiles::writeAtomically(const QString &path, QByteArrayView bytes)
{
    const QByteArray destination = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder + "/.tessaly-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes);
    if (::close(fd) != 0 || !written || ::rename(temporary.constData(), destination.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

void BodyFiles::removeEntry(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(native.constData());
}

} // namespace tessaly
