#pragma once

#include "cache/CacheItemInterface.h"

#include <QIcon>
#include <QString>

#include <memory>
#include <optional>

namespace tessaly {

class SqliteResultSet;

// One entry of Cache.db, read from a row of the database search.
// Threads: made on the search's thread while it holds the database lock; complete once made, and
// read from any thread afterwards.
class CacheItem : public CacheItemInterface {
public:
    // Reads the current row of the search query (columns entry_ID, request_key, time_stamp,
    // response_object, receiver_data and, where the database has it, isDataOnFS). Every row gives
    // an item; what cannot be read is left out.
    static std::shared_ptr<CacheItem> fromResultSet(const SqliteResultSet &row);

    QString filename() const override { return filename_; }
    QString url() const override { return url_; }
    QDateTime date() const override { return date_; }
    qint64 size() const override { return size_; }
    QString type() const override { return type_; }
    QIcon icon() const override { return icon_; }
    // Absent when the stored number does not fit 32 bits, so the item never addresses another entry.
    std::optional<qint32> entryId() const override { return entryId_; }

    // Full path of the body file in fsCachedData; empty when the body lies in the database.
    const QString &fsCachedDataPath() const { return fsCachedDataPath_; }

private:
    CacheItem() = default;

    QString filename_;
    QString url_;
    QDateTime date_;
    qint64 size_ = 0;
    QString type_;
    QIcon icon_;
    std::optional<qint32> entryId_;
    QString fsCachedDataPath_;
};

} // namespace tessaly
