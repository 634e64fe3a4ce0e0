#pragma once

#include <QUrl>

namespace tessaly {

// Something the preview panel can show: a file, named by its URL. Apart from that URL the panel knows
// nothing of its items; it tells them apart by identity.
// Threads: main thread.
class PreviewItem {
public:
    virtual ~PreviewItem() = default;
    virtual QUrl previewItemURL() const = 0;
};

} // namespace tessaly
