#pragma once

#include "cache/CacheItemInterface.h"
#include "cache/ItemUrl.h"

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tessaly {

// One record file of WebKit's network cache as a cache item: the fields of its head, the file's
// modification time, the file name made from the URL, and the record's body (the side body file
// beside it, else the last bodySize() bytes of the record file) with its file under Blobs.
// Threads: made on the listing's thread; complete once made and then read from any thread. The body
// operations may run on several threads at once; the two path look-ups are made once per item.
class WebKitCacheItem final : public CacheItemInterface {
public:
    // No item for a record that is not listed (see WebKitRecordReader).
    static std::shared_ptr<WebKitCacheItem> fromPath(const QString &path);
    // The items of several records in their order (null where a record is not listed), read side by
    // side by the calling thread and a helper of a queue of its own: opening files costs the kernel's
    // time more than ours, and it scales.
    static std::vector<std::shared_ptr<WebKitCacheItem>> fromPaths(std::span<const QString> paths);

    QString path() const;
    qint32 version() const { return version_; }
    quint64 bodySize() const { return size_; }

    QString filename() const override { return url_.filename(); }
    QString url() const override { return url_.url(); }
    QDateTime date() const override { return date_; }
    QVariant size() const override { return QVariant::fromValue(size_); }
    QString type() const override { return type_; }

    // The side body file, when one exists at the first look-up and holds this record's body: a side
    // file whose length is not bodySize() is no body of this record when the record file holds one.
    std::optional<QString> dataPath() const;
    // The record's file under Blobs, when one exists at the first look-up.
    std::optional<QString> blobPath() const;

    QImage previewImage() const override;
    QImage previewPicture(QSize bound, const Cancelled &cancelled) const override;
    // A side body is hard-linked; an inline body is copied up to BodyFiles::kLargestPreviewBody,
    // piece by piece, and the copy stops when cancelled answers true.
    bool writePreviewSource(const QString &path, const Cancelled &cancelled) const override;
    bool exportItemAtPath(const QString &path) const override;
    bool exportItemAtPathUnlessCancelled(const QString &path, const Cancelled &cancelled) const override;
    // Removes the record file, the side file named after it (also one that was not its body), the side
    // body file and the Blobs file; true when the record file is gone.
    bool deleteFromCache() override;

    // Made only by the reader above; public so that the item and its count share one allocation.
    struct Private {
        explicit Private() = default;
    };
    explicit WebKitCacheItem(Private) {}

private:
    // The body operations; the public ones answer failure for anything these throw.
    QImage decodeInlineImage(QSize bound, const Cancelled &cancelled) const;
    // At most limit bytes of an inline body are copied.
    bool exportBody(const QString &path, quint64 limit, const Cancelled &cancelled) const;
    bool removeFiles();
    // The inline body, once the caller has made sure the record file is long enough for it; no value
    // when the file cannot be opened, and failed set when the file layer reports an error.
    std::optional<QByteArray> readInlineBody(quint64 fileSize, bool &failed) const;
    quint64 recordFileSize() const;
    // The side file named after the record: "-body" before version 11, "-blob" since.
    QString namedSideFile() const;

    enum SideFile : quint8 {
        // The named side file exists, whether or not it is the body.
        NamedSideFileExists = 1,
        BodyInNamedSideFile = 2,
        // A version 9 record's body in its "-blob" file.
        BodyInBlobSideFile = 4,
    };

    // The members are ordered so that none leaves a gap: there may be a million items.
    mutable std::once_flag dataPathOnce_;
    mutable std::once_flag blobPathOnce_;
    // Null when there is none.
    mutable QString blobPath_;

    // The record file's path in two parts: its folder with the "/" after it, one text shared by the
    // items of that folder, and its name in UTF-8, half the size of a text.
    QString folder_;
    QByteArray name_;
    ItemUrl url_;
    // In UTC: a local time would be worked out again on every read.
    QDateTime date_;
    quint64 size_ = 0;
    QString type_;
    qint32 version_ = 0;
    // What dataPath() found beside the record, as SideFile flags: both files are named after the
    // record, so the flags stand in for two paths in the padding after the version.
    mutable quint8 sideFiles_ = 0;
};

} // namespace tessaly
