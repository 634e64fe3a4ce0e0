#pragma once

#include <QUrl>

#include <functional>

namespace tessaly {

// Something the preview panel can show: a file, named by its URL. Apart from that URL the panel knows
// nothing of its items; it tells them apart by identity.
// Threads: main thread.
class PreviewItem {
public:
    virtual ~PreviewItem() = default;
    virtual QUrl previewItemURL() const = 0;
    // Calls ready once the file at previewItemURL() is complete: at once, or later on the main thread
    // when it is still being written. Not called when the item gives up writing it.
    virtual void whenPreviewItemReady(std::function<void()> ready) { ready(); }
};

} // namespace tessaly
