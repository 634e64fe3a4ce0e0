/*
 * Writes one item at a free path in the export folder and announces the file, only once the write
 * has succeeded.
 */
#include "operations/ExportOperation.h"

#include "platform/NotificationCenter.h"

#include <QDir>

namespace tessaly {

ExportOperation::ExportOperation(ExportContext context) : context_(std::move(context)) {}

void ExportOperation::main()
{
    // The one cancellation check: an export that has begun is carried to its end.
    if (isCancelled())
        return;
    QDir().mkpath(context_.path);
    const QString name = context_.item->itemFilename();
    quint64 variant = 0;
    // With shared names the search resumes after the export's last written variant; without them
    // it starts at the bare name.
    const QString candidate = context_.names ? context_.names->freeFilePath(context_.path, name, variant)
                                             : ExportNaming::freeFilePath(context_.path, name);
    if (!context_.item->exportItemAtPath(candidate))
        return;
    // Only a written file advances the shared counter, so a failed write leaves its variant free
    // to be found again.
    if (context_.names)
        context_.names->wrote(name, variant);
    NotificationCenter::defaultCenter().post(kDownloadFileFinished, candidate);
}

} // namespace tessaly
