// Any bytes as a URL, named as an export names its file: the URL's last path component joined to the
// destination folder, and its first free numbered variant once that name is taken. Whatever the URL,
// the path is one plain entry directly inside the folder, or none at all.
#include "cache/Util.h"
#include "operations/ExportNaming.h"
#include "platform/TemporaryFolder.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;

// Aborts unless path is empty or folder + "/" + a name that is no path of its own.
void checkInside(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString prefix = folder->path() + QLatin1Char('/');
    if (!path.startsWith(prefix))
        std::abort();
    const QString name = path.mid(prefix.size());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!folder)
        folder = std::make_unique<QTemporaryDir>();
    const QString url = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = tessaly::Util::filenameForURL(url);
    checkInside(tessaly::TemporaryFolder::fileIn(folder->path(), name));

    const QString free = tessaly::ExportNaming::freeFilePath(folder->path(), name);
    checkInside(free);
    if (free.isEmpty())
        return 0;
    // The name taken, the numbered variant must stay inside too; nothing is left behind.
    QFile taken(free);
    if (!taken.open(QIODevice::WriteOnly))
        return 0;
    taken.close();
    const QString numbered = tessaly::ExportNaming::freeFilePath(folder->path(), name);
    checkInside(numbered);
    if (numbered == free)
        std::abort();
    QFile::remove(free);
    return 0;
}
