#pragma once

#include "cache/CacheItemInterface.h"
#include "operations/OperationTarget.h"
#include "platform/Operation.h"

#include <QImage>

namespace tessaly {

// The side preview's picture of an item, as a preview operation hands it back: a picture made in
// the background, or, when none could be made, the item's file-type icon, which only the main
// thread may draw.
struct QuickLookPicture {
    // Null when the icon is meant.
    QImage image;
    // Whose icon, and its side length in pixels.
    CacheItemPtr iconItem;
    qint32 iconSize = 0;

    bool isIcon() const { return image.isNull(); }
};

// Receives the side preview's pictures. Threads: main thread.
class QuickLookOperationDelegate {
public:
    virtual ~QuickLookOperationDelegate() = default;
    virtual void setQuickLookImage(const QuickLookPicture &picture) = 0;
};

// What one preview is made from: the item (kept alive by the operation), the side in device pixels
// of the square the picture must fit, and the delegate, held weakly.
struct QuickLookRequest {
    CacheItemPtr item = {};
    qint32 size = 0;
    OperationTarget<QuickLookOperationDelegate> target = {};
};

// Makes the side preview's picture of one item: the item's own image body decoded (by the helper
// program); else a thumbnail of the body (a very long one cut short) written to a temporary source file
// ("com.tolm.tessaly" joined with the item's file name), which exists only while the thumbnail is
// made; else the icon. Stops at each cancellation test without posting, and stops the helper program
// or the copy under way; a picture got without further work (decoded directly, or the icon after a
// failed export) is posted even when cancelled, and the preview queue's one-at-a-time order puts the
// newer request's picture after it.
// Threads: made on the main thread; main() runs on the preview queue's thread and reaches the
// delegate only through the main queue.
class QuickLookOperation : public Operation {
public:
    explicit QuickLookOperation(QuickLookRequest request) : request_(std::move(request)) {}

    const QuickLookRequest &request() const { return request_; }

    void main() override;

private:
    void post(QImage image) const;

    const QuickLookRequest request_;
};

} // namespace tessaly
