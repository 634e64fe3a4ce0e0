#include "operations/ExportOperation.h"

#include "operations/ExportNaming.h"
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
    const QString candidate = ExportNaming::freeFilePath(context_.path, context_.item->itemFilename());
    if (context_.item->exportItemAtPath(candidate))
        NotificationCenter::defaultCenter().post(kDownloadFileFinished, candidate);
}

} // namespace tessaly
