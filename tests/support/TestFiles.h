#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tessaly::test {

// A picture of one colour.
inline QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A solid PNG image of the given size, as a cache would keep its body.
inline QByteArray pngBytes(int width = 7, int height = 3)
{
    const QImage image = solid({width, height}, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The whole file; empty when it cannot be read.
inline QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat-free stat of a path (inode, link count); zeroed when the path is missing.
inline struct stat statOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

// What may stand where a cache keeps a body file, other than a regular file.
enum class NonRegularFile { SymbolicLink, Pipe, Device };
constexpr NonRegularFile kNonRegularFiles[] = {NonRegularFile::SymbolicLink, NonRegularFile::Pipe,
                                               NonRegularFile::Device};

inline const char *describe(NonRegularFile kind)
{
    switch (kind) {
    case NonRegularFile::SymbolicLink:
        return "symbolic link";
    case NonRegularFile::Pipe:
        return "pipe";
    case NonRegularFile::Device:
        return "device";
    }
    return "";
}

// Makes one at path (a link to linkTarget, a named pipe, or the character device of /dev/null);
// false when it cannot be made, as a device cannot without privileges.
inline bool makeNonRegularFile(NonRegularFile kind, const QString &path, const QString &linkTarget)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case NonRegularFile::SymbolicLink:
        return ::symlink(QFile::encodeName(linkTarget).constData(), native.constData()) == 0;
    case NonRegularFile::Pipe:
        return ::mkfifo(native.constData(), 0600) == 0;
    case NonRegularFile::Device:
        return ::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }
    return false;
}

// Whether anything at all stands at path, a dangling link included.
inline bool anythingAt(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace tessaly::test
