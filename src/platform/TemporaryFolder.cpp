#include "platform/TemporaryFolder.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// Makes path with mode 0700 when nothing stands there; true when it is then a real folder, owned by
// the user, that no one else may write to.
bool ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    ::mkdir(native.constData(), 0700);
    struct stat info;
    return ::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString TemporaryFolder::userTemporaryFolder()
{
    const QString temporary = qEnvironmentVariable("TMPDIR");
    if (!temporary.isEmpty())
        return QDir::cleanPath(temporary);
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.isEmpty())
        return QDir::cleanPath(cache);
    return QDir::homePath() + QStringLiteral("/.cache");
}

QString TemporaryFolder::applicationFolder()
{
    const QString parent = userTemporaryFolder();
    QDir().mkpath(parent);
    const QString folder = parent + QStringLiteral("/com.tolm.tessaly");
    return ensurePrivateFolder(folder) ? folder : QString();
}

QString TemporaryFolder::applicationSubfolder(const QString &name)
{
    const QString parent = applicationFolder();
    if (parent.isEmpty())
        return {};
    const QString folder = parent + QLatin1Char('/') + name;
    return ensurePrivateFolder(folder) ? folder : QString();
}

QString TemporaryFolder::fileIn(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')))
        return {};
    return folder + QLatin1Char('/') + name;
}

void TemporaryFolder::removeFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (!path.isEmpty() && ::lstat(native.constData(), &info) == 0 && !S_ISDIR(info.st_mode))
        ::unlink(native.constData());
}

void TemporaryFolder::removeFilesIn(const QString &folder)
{
    // Every step is relative to the folder opened once without following a link, so a folder
    // swapped for a link meanwhile leads nowhere else.
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        struct stat info;
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace tessaly
