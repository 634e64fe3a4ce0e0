/*
 * Finds paths in a folder where no entry exists yet, trying the bare name and then numbered
 * variants. ExportNames keeps, for each name, the number after the last variant an export wrote,
 * so that later searches in that export resume there instead of starting over. Only the counter is
 * read and written under its mutex; the file-system checks run outside it, so two threads may be
 * handed the same free path.
 */
#include "operations/ExportNaming.h"

#include "cache/PathRules.h"
#include "platform/TemporaryFolder.h"

#include <QFile>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

namespace tessaly {

bool ExportNaming::entryExists(const QString &path)
{
    struct stat info;
    // lstat rather than stat, so a dangling symbolic link counts as taken.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString ExportNaming::freeFolderPath(const QString &downloads)
{
    QString candidate = TemporaryFolder::fileIn(downloads, QStringLiteral("Tessaly"));
    // The search starts from 1 every time, so gaps in the numbering are filled first.
    for (qint32 n = 1; entryExists(candidate) && n < std::numeric_limits<qint32>::max(); ++n)
        candidate = TemporaryFolder::fileIn(downloads, QStringLiteral("Tessaly-%1").arg(n));
    return candidate;
}

QString ExportNaming::freeFilePath(const QString &folder, const QString &name)
{
    quint64 next = 0;
    return freeFilePath(folder, name, next);
}

QString ExportNaming::freeFilePath(const QString &folder, const QString &name, quint64 &next)
{
    const QString extension = PathRules::extension(name);
    const QString stem = PathRules::stem(name);
    // A name from a URL is joined as a plain string: ":name" would be a resource path to QDir.
    const auto variant = [&](quint64 k) {
        // Variant 0 is the name itself; with k = 2, photo.jpg gives photo-2.jpg and README gives
        // README-2.
        if (k == 0)
            return TemporaryFolder::fileIn(folder, name);
        QString numbered = QStringLiteral("%1-%2").arg(stem, QString::number(k));
        if (!extension.isEmpty())
            numbered = QStringLiteral("%1.%2").arg(numbered, extension);
        return TemporaryFolder::fileIn(folder, numbered);
    };
    QString candidate = variant(next);
    while (entryExists(candidate))
        candidate = variant(++next);
    // next ends one past the answered variant, so a later search with it skips that variant.
    ++next;
    return candidate;
}

QString ExportNames::freeFilePath(const QString &folder, const QString &name, quint64 &variant)
{
    quint64 next;
    {
        std::lock_guard lock(mutex_);
        // A name not written yet reads as 0, so its search starts at the bare name.
        next = next_.value(name);
    }
    const QString path = ExportNaming::freeFilePath(folder, name, next);
    // For example, answering photo-3.jpg leaves next at 4, so variant is 3.
    variant = next - 1;
    return path;
}

void ExportNames::wrote(const QString &name, quint64 variant)
{
    std::lock_guard lock(mutex_);
    quint64 &next = next_[name];
    // max keeps the counter from moving back when items finish out of order.
    next = std::max(next, variant + 1);
}

} // namespace tessaly
