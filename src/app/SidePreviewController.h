#pragma once

#include "cache/CacheItemInterface.h"
#include "operations/QuickLookOperation.h"
#include "platform/OperationQueue.h"

#include <QImage>

#include <memory>
#include <optional>

namespace tessaly {

class ImageView;
class ProgressIndicator;
class ResultListController;

// The side preview: the picture of the first selected item at the pane's size in device pixels,
// made one at a time on its own queue, with a spinner while it is made. A request for the item and
// size of the last one does nothing.
// Threads: main thread.
class SidePreviewController {
public:
    SidePreviewController(ImageView *imageView, ProgressIndicator *loadingView,
                          ResultListController *results);

    // Asks for the picture of the selection now; the operation reports to target.
    void update(const OperationTarget<QuickLookOperationDelegate> &target);
    void setImage(const QImage &image);
    void setPicture(const QuickLookPicture &picture);
    // The side of the square a preview must fit, in device pixels: the width in points times the
    // scale, truncated toward zero.
    static qint32 pixelSize(double widthInPoints, double scale);
    // The item's file-type icon drawn to fill size × size pixels.
    static QImage iconImage(const CacheItemInterface &item, qint32 size);

    // The queue, made by the first request with an item; none before.
    const std::shared_ptr<OperationQueue> &queue() const { return queue_; }
    // The last request's item and size, against which the next request is tested.
    const CacheItemPtr &lastSelected() const { return lastSelected_; }
    std::optional<qint32> lastSize() const { return lastSize_; }
    ImageView *imageView() const { return imageView_; }
    ProgressIndicator *loadingView() const { return loadingView_; }

private:
    ImageView *imageView_;
    ProgressIndicator *loadingView_;
    ResultListController *results_;
    std::shared_ptr<OperationQueue> queue_;
    CacheItemPtr lastSelected_;
    std::optional<qint32> lastSize_;
};

} // namespace tessaly
