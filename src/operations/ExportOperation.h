#pragma once

#include "cache/CacheItemInterface.h"
#include "operations/ExportNaming.h"
#include "operations/OperationTarget.h"
#include "platform/Operation.h"

#include <QString>

#include <memory>

namespace tessaly {

// The controller that starts exports. The export operation calls neither method: progress reaches
// the controller through its observation of the export queue's operation count.
// Threads: showDatabaseError() on the main thread; updateProgress() on any thread.
class ExportOperationDelegate {
public:
    virtual ~ExportOperationDelegate() = default;
    virtual void showDatabaseError(qint32 code) = 0;
    virtual void updateProgress() = 0;
};

// What one export operation is made from.
struct ExportContext {
    // Held weakly: a running export never keeps the controller alive.
    OperationTarget<ExportOperationDelegate> target;
    CacheItemPtr item;
    // The destination folder.
    QString path;
    // The names taken by the export this operation belongs to; none for an export of its own.
    std::shared_ptr<ExportNames> names = nullptr;
};

// The name of the notice posted for each new export folder and each exported file; its object is
// the new path, so that the desktop can treat it as a finished download.
inline const QString kDownloadFileFinished = QStringLiteral("com.apple.DownloadFileFinished");

// Exports one item's body into the destination folder, under the item's file name or its first free
// numbered variant, and announces the file. The folder is made again when it has gone.
// Threads: made on the main thread; main() runs on an export-queue thread.
class ExportOperation : public Operation {
public:
    explicit ExportOperation(ExportContext context);

    void main() override;

private:
    ExportContext context_;
};

} // namespace tessaly
