#include "operations/QuickLookOperation.h"

#include "cache/BodyFiles.h"
#include "platform/TemporaryFolder.h"
#include "platform/Thumbnailer.h"

namespace tessaly {

void QuickLookOperation::post(QImage image) const
{
    QuickLookPicture picture{std::move(image), {}, request_.size};
    if (picture.isIcon())
        picture.iconItem = request_.item;
    request_.target.post(
        [picture](QuickLookOperationDelegate &delegate) { delegate.setQuickLookImage(picture); });
}

void QuickLookOperation::main()
{
    if (isCancelled() || !request_.item)
        return;
    CacheItemInterface &item = *request_.item;
    const auto cancelled = [this] { return isCancelled(); };

    if (QImage image = item.previewPicture(BodyFiles::kWholePicture, cancelled); !image.isNull()) {
        post(std::move(image));
        return;
    }
    if (isCancelled())
        return;

    const QString path = TemporaryFolder::fileIn(TemporaryFolder::applicationFolder(), item.itemFilename());
    // A file left at the path (by a run that ended before removing it) would make a hard link fail.
    TemporaryFolder::removeFile(path);
    if (path.isEmpty() || !item.writePreviewSource(path, cancelled)) {
        post({});
        return;
    }
    if (isCancelled()) {
        TemporaryFolder::removeFile(path);
        return;
    }

    // The thumbnail at its own pixel size; a null one posts the icon.
    QImage thumbnail = Thumbnailer::thumbnailForFile(path, request_.size, cancelled);
    TemporaryFolder::removeFile(path);
    if (isCancelled())
        return;
    post(std::move(thumbnail));
}

} // namespace tessaly
