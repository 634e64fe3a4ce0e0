#pragma once

#include "platform/widgets/PreviewViewer.h"

#include <memory>

namespace tessaly {

// Picks the viewer for a file from its content kind, the same decision as the side preview's
// thumbnails; a cache's names and types are whatever a web page chose, and its files may be damaged.
// Threads: main thread.
class PreviewViewerChooser {
public:
    // The viewer that the file's content kind calls for. Whether the content can really be shown is
    // the viewer's to find out.
    static PreviewKind kindForFile(const QString &path);
    // The viewer of that kind when it can show the content, else the file's card.
    static std::unique_ptr<PreviewViewer> viewerForFile(const QString &path);
    // The card of the file.
    static std::unique_ptr<PreviewViewer> cardForFile(const QString &path);
};

} // namespace tessaly
