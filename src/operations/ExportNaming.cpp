#include "operations/ExportNaming.h"

#include "cache/PathRules.h"
#include "platform/TemporaryFolder.h"

#include <QFile>

#include <limits>

#include <sys/stat.h>

namespace tessaly {

bool ExportNaming::entryExists(const QString &path)
{
    struct stat info;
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
    const QString extension = PathRules::extension(name);
    const QString stem = PathRules::stem(name);
    // A name from a URL is joined as a plain string: ":name" would be a resource path to QDir.
    QString candidate = TemporaryFolder::fileIn(folder, name);
    for (quint64 k = 1; entryExists(candidate); ++k) {
        QString numbered = QStringLiteral("%1-%2").arg(stem, QString::number(k));
        if (!extension.isEmpty())
            numbered = QStringLiteral("%1.%2").arg(numbered, extension);
        candidate = TemporaryFolder::fileIn(folder, numbered);
    }
    return candidate;
}

} // namespace tessaly
