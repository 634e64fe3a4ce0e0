#include "cache/PreviewLock.h"

#include "platform/TemporaryFolder.h"

#include <QFile>

#include <unistd.h>

namespace tessaly {

PreviewLock::~PreviewLock()
{
    if (count_ > 0)
        removePreviewFile(lockedPath_);
}

bool PreviewLock::lock(const QString &path)
{
    if (count_++ > 0)
        return false;
    lockedPath_ = path;
    return true;
}

bool PreviewLock::unlock()
{
    if (count_ == 0)
        return false;
    return --count_ == 0;
}

QString PreviewLock::previewFolder()
{
    return TemporaryFolder::applicationSubfolder(QStringLiteral("QuickLook"));
}

void PreviewLock::removePreviewFile(const QString &path)
{
    if (!path.isEmpty() && ::access(QFile::encodeName(path).constData(), R_OK) == 0)
        TemporaryFolder::removeFile(path);
}

void PreviewLock::removeLeftoverPreviewFiles()
{
    TemporaryFolder::removeFilesIn(previewFolder());
}

} // namespace tessaly
