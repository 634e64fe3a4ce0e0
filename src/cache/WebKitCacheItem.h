#pragma once

#include "cache/CacheItemInterface.h"

#include <memory>

namespace tessaly {

// One record file of WebKit's network cache as a cache item: the fields of its head, the file's
// modification time, the file name and icon made from them.
// Threads: made on the listing's thread; complete once made and then read from any thread.
class WebKitCacheItem final : public CacheItemInterface {
public:
    // No item for a record that is not listed (see WebKitRecordReader).
    static std::shared_ptr<WebKitCacheItem> fromPath(const QString &path);

    QString path() const { return path_; }
    qint32 version() const { return version_; }
    quint64 bodySize() const { return size_; }

    QString filename() const override { return filename_; }
    QString url() const override { return url_; }
    QDateTime date() const override { return date_; }
    QVariant size() const override { return QVariant::fromValue(size_); }
    QString type() const override { return type_; }
    QIcon icon() const override { return icon_; }

private:
    WebKitCacheItem() = default;

    QString path_;
    qint32 version_ = 0;
    QString filename_;
    QString url_;
    QDateTime date_;
    quint64 size_ = 0;
    QString type_;
    QIcon icon_;
};

} // namespace tessaly
