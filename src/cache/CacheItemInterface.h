#pragma once

#include "cache/PreviewLock.h"
#include "platform/PreviewItem.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

// One cached resource as the rest of the application sees it, whichever cache holds it.
// Items are shared and immutable once made (apart from what a class looks up lazily and says so);
// two items are equal only when they are the same object. Every item can be shown in the preview panel.
// Threads: properties may be read from any thread once the item has been handed over complete.
class CacheItemInterface : public PreviewItem, public std::enable_shared_from_this<CacheItemInterface> {
public:
    // The resource's file name, made from url by Util::filenameForURL; may be empty.
    virtual QString filename() const = 0;
    virtual QString url() const = 0;
    // Invalid when the time stamp could not be read.
    virtual QDateTime date() const = 0;
    // Body size in bytes, a number: qint64 for a database entry (whose stated length may even be
    // negative), quint64 for a WebKit record (whose stored count is unsigned 64-bit).
    virtual QVariant size() const = 0;
    // MIME type; empty when the cache gives none.
    virtual QString type() const = 0;
    // What chooses the item's file-type icon: the extension that its MIME type prefers, else the
    // extension of its file name (possibly empty). The icon itself is made where it is shown.
    QString iconExtension() const;
    // The entry's number in Cache.db; only database items have one.
    virtual std::optional<qint32> entryId() const { return std::nullopt; }

    // True when the pattern (a regular expression, searched anywhere in type) admits this item.
    // The empty pattern admits every item; with a pattern, an item without a type never passes.
    bool isValidForTypeFilter(const QString &pattern) const;
    // The date as shown: "yyyy-MM-dd HH:mm:ss" in local time; empty without a date.
    QString dateString() const;
    // File name for exported and preview files.
    QString itemFilename() const;
    // Image decoded from an image body that is not a file of its own; null when there is none.
    virtual QImage previewImage() const = 0;
    using Cancelled = std::function<bool()>;
    // The same fitting bound and never enlarged, decoded by the helper program, which cancelled stops.
    virtual QImage previewPicture(QSize bound, const Cancelled &cancelled) const;
    // What a thumbnail of the body is made from: the body at path, as exportItemAtPath() puts it, but
    // an inline body long past what a thumbnail reads is cut short, and cancelled stops the copy.
    virtual bool writePreviewSource(const QString &path, const Cancelled &cancelled) const;
    // Hard-links or writes the body to path; true when the body then stands there.
    virtual bool exportItemAtPath(const QString &path) const = 0;
    // The same for a caller that may give up: cancelled is asked between the pieces of a long copy,
    // and a copy given up leaves nothing at path. Any thread.
    virtual bool exportItemAtPathUnlessCancelled(const QString &path, const Cancelled &cancelled) const
    {
        return !cancelled() && exportItemAtPath(path);
    }
    // Whether writing the body out is quick by facts that cannot be wrong, so that the preview file
    // may be written on the main thread. Here, a stated size of up to kLargestPreviewWrittenAtOnce
    // bytes: right for a class whose copy never goes past its stated size.
    virtual bool previewWriteIsQuick() const;
    // Removes the entry from its cache; true when it is gone.
    virtual bool deleteFromCache() = 0;

    // The preview file: the body, as exportItemAtPath() puts it, at itemFilename() in the preview
    // folder, shared by the locks on it. Main thread only. A body whose write previewWriteIsQuick()
    // is written when locked; any other on a worker, which keeps the item alive while it writes (an
    // item not held by a shared pointer writes at once), and the file is ready when
    // whenPreviewItemReady() says so.
    qint64 lockCount() const { return previewLock_ ? previewLock_->count() : 0; }
    // Makes the preview folder on every call; the file itself is not made. Empty when the folder
    // cannot be used.
    QString previewItemPath() const;
    // What the preview panel opens.
    QUrl previewItemURL() const override;
    static constexpr qint64 kLargestPreviewWrittenAtOnce = qint64(4) << 20;
    // The first lock writes the file; its failure is neither reported nor undone.
    void lockPreview();
    void whenPreviewItemReady(std::function<void()> ready) override;
    // The last unlock removes the file; an unlock without a lock does nothing.
    void unlockPreview();
    // Removes a readable file at the preview path; the count stays.
    void cleanupPreview();

private:
    // Made at the first lock: of a million listed items, few are ever previewed.
    std::unique_ptr<PreviewLock> previewLock_;
};

using CacheItemPtr = std::shared_ptr<CacheItemInterface>;

} // namespace tessaly
