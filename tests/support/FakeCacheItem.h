#pragma once

#include "cache/CacheItemInterface.h"

#include <QImage>

#include <memory>

namespace tessaly::test {

// A cache item with the properties a test gives it, for list and window tests that need no cache.
class FakeCacheItem : public CacheItemInterface {
public:
    QString filename_;
    QString url_;
    QDateTime date_;
    QVariant size_ = qint64(0);
    QString type_;

    QString filename() const override { return filename_; }
    QString url() const override { return url_; }
    QDateTime date() const override { return date_; }
    QVariant size() const override { return size_; }
    QString type() const override { return type_; }
    // No body: nothing to show, export or delete.
    QImage previewImage() const override { return {}; }
    bool exportItemAtPath(const QString &) const override { return false; }
    bool deleteFromCache() override { return false; }

    static std::shared_ptr<FakeCacheItem> make(const QString &url, const QDateTime &date,
                                               QVariant size = qint64(0))
    {
        auto item = std::make_shared<FakeCacheItem>();
        item->url_ = url;
        item->filename_ = url.section(QLatin1Char('/'), -1);
        item->date_ = date;
        item->size_ = std::move(size);
        return item;
    }
};

} // namespace tessaly::test
