#pragma once

#include "cache/CacheItemInterface.h"
#include "cache/ItemUrl.h"

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace tessaly {

class SqliteDatabase;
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

    QString filename() const override { return url_.filename(); }
    QString url() const override { return url_.url(); }
    QDateTime date() const override { return date_; }
    QVariant size() const override { return size_; }
    QString type() const override { return type_; }
    // Absent when the stored number does not fit 32 bits, so the item never addresses another entry.
    std::optional<qint32> entryId() const override { return entryId_; }

    // Full path of the body file in fsCachedData; empty when the body lies in the database.
    const QString &fsCachedDataPath() const { return fsCachedDataPath_; }

    // The database body of an image entry, decoded; null for a body kept as a file of its own and
    // for one larger than BodyFiles::kLargestPreviewBody.
    // Waits for the database lock.
    QImage previewImage() const override;
    // The same fitting bound; the database lock is held only while the body is copied out for the
    // helper program.
    QImage previewPicture(QSize bound, const Cancelled &cancelled) const override;
    // A body file is hard-linked; a database body is written up to BodyFiles::kLargestPreviewBody.
    bool writePreviewSource(const QString &path, const Cancelled &cancelled) const override;
    // Hard-links the body file to path, or writes the database body there (replacing a file that is
    // there); true when the body then stands at path. Only the database branch takes the lock; it
    // copies the body in pieces, asking cancelled before each.
    bool exportItemAtPath(const QString &path) const override;
    bool exportItemAtPathUnlessCancelled(const QString &path, const Cancelled &cancelled) const override;
    // A database body that its stated size calls small is also measured in the row, without reading
    // it: the stated size says nothing of the bytes stored. A body file is linked. Waits for the
    // database lock.
    bool previewWriteIsQuick() const override;
    // Removes the entry's rows in one transaction and then its body file; true when the entry is
    // gone. The caller holds the database lock and has opened the connection.
    bool deleteFromCache() override;

    // The two halves of deleteFromCache(), for a run that deletes many entries in one transaction.
    // deleteRows() removes the rows inside a savepoint of their own, so that a failure keeps them
    // all, and answers the SQLite code that kept them, logged, or 0 once they are gone; with no
    // transaction of the caller's around it, a failure also ends the one that the savepoint began.
    // removeBodyFile() may follow once no transaction can bring the rows back. The caller holds the database
    // lock and has opened the connection.
    qint32 deleteRows();
    void removeBodyFile() const;
    // deleteRows() without a savepoint of its own and without a word: the caller's savepoint holds
    // the entry, and a failure is the caller's to log and to undo. False at the first statement
    // that fails.
    bool runDeleteStatements() const;

    // Made only by the reader above; public so that the item and its count share one allocation.
    struct Private {
        explicit Private() = default;
    };
    explicit CacheItem(Private) {}

private:
    // The body operations; the public ones answer failure for anything these throw, logged with
    // bodyLocation(): the body file, else Cache.db.
    QImage readPreviewImage(QSize bound, const Cancelled &cancelled) const;
    // The bytes of the database body, counted without reading them; none for a body stored as text
    // and when the row cannot be read.
    std::optional<qint64> storedBodyLength() const;
    // At most limit bytes of a database body are written.
    bool exportBody(const QString &path, qint64 limit, const Cancelled &cancelled) const;
    // Writes the value of the body row (its columns body_row and body_type) piece by piece; none
    // when it cannot be read that way.
    std::optional<bool> writeBodyInPieces(SqliteDatabase &db, const QString &bodyTable, SqliteResultSet *row,
                                          const QString &path, qint64 limit,
                                          const Cancelled &cancelled) const;
    bool deleteEntry();
    QString bodyLocation() const;
    // Runs the body query for columns under the database lock and hands use() the connection, the
    // body table and the result positioned on its first row (null when there is none); failed when
    // the database cannot be opened or cancelled answers yes once the lock is held. Closes the result
    // and the connection afterwards.
    template <typename Result, typename Use>
    Result withBodyRow(Result failed, const QString &columns, const Cancelled &cancelled, Use use) const;

    ItemUrl url_;
    // In UTC: a local time would be worked out again on every read.
    QDateTime date_;
    qint64 size_ = 0;
    QString type_;
    std::optional<qint32> entryId_;
    QString fsCachedDataPath_;
};

} // namespace tessaly
