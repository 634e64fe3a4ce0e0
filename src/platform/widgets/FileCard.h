#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <memory>

namespace tessaly {

// What the panel shows of a file it has no viewer for, or whose content it cannot read: the file
// type's icon, the file name, the type and the size.
// Threads: main thread.
class FileCard : public PreviewViewer {
    Q_OBJECT
public:
    static std::unique_ptr<PreviewViewer> open(const QString &path);

    // The lines under the icon: name, type, size.
    QStringList lines() const;

private:
    explicit FileCard(const QString &path);
};

} // namespace tessaly
