#include "cache/CacheItem.h"

#include "cache/BodyFiles.h"
#include "cache/DatabaseManager.h"
#include "cache/DatabaseSession.h"
#include "cache/LenientInteger.h"
#include "cache/LocalTimestamp.h"
#include "cache/SharedText.h"
#include "cache/Util.h"
#include "platform/PropertyList.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QVariantList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// The header dictionary: the fifth element of the response object's "Array".
const PropertyList::Step kHeadersPath[] = {QStringView(u"Array"), qsizetype(4)};
const QStringView kHeaderNames[] = {u"Content-Length", u"Content-Type"};
enum HeaderValue { ContentLength, ContentType };
constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();
constexpr qint64 kInt32Min = std::numeric_limits<qint32>::min();
constexpr qint32 kMisuse = 21; // SQLITE_MISUSE
const QString kWholeBodyColumns = QStringLiteral("A.entry_ID,request_key,receiver_data");

// The stated body length: a text or a number under "Content-Length"; 0 for anything else.
qint32 statedLength(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return qint32(std::clamp(LenientInteger::read(value.toString()), kInt32Min, kInt32Max));
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        const double number = std::trunc(value.toDouble());
        return std::isnan(number) ? 0 : qint32(std::clamp(number, double(kInt32Min), double(kInt32Max)));
    }
    default:
        return 0;
    }
}

// The values of the headers named in kHeaderNames inside a response object, invalid where the object
// has no such header or no dictionary where the headers belong; none when the object is no property
// list (logged).
std::optional<QVariantList> headerValues(std::optional<QByteArrayView> responseObject)
{
    std::optional<QVariantList> values =
        responseObject ? PropertyList::readValues(*responseObject, kHeadersPath, kHeaderNames) : std::nullopt;
    if (!values)
        SystemLog::log(QStringLiteral("Error reading plist"));
    return values;
}

// The body file named by an isDataOnFS entry; empty unless the name is one plain file name, so the
// path always stands directly inside fsCachedData.
QString fsCachedDataPathFor(std::optional<QByteArrayView> nameBytes)
{
    if (!nameBytes || nameBytes->isEmpty())
        return {};
    // The bytes are the name whole: a leading byte-order mark is part of it, not dropped.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString name = decoder(*nameBytes);
    if (decoder.hasError() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    return QDir(Util::safariCachePath()).filePath(QStringLiteral("fsCachedData/") + name);
}

} // namespace

std::shared_ptr<CacheItem> CacheItem::fromResultSet(const SqliteResultSet &row)
{
    auto item = std::make_shared<CacheItem>(Private());

    QString requestKey = row.stringForColumn("request_key");
    if (const qsizetype bracket = requestKey.indexOf(QLatin1Char('[')); bracket >= 0)
        requestKey.truncate(bracket);
    item->url_ = ItemUrl(std::move(requestKey));
    item->date_ = LocalTimestamp::parse(row.stringForColumn("time_stamp"));

    const std::optional<QByteArrayView> receiverData = row.bytesForColumn("receiver_data");
    qint32 stated = 0;
    if (const std::optional<QVariantList> headers = headerValues(row.bytesForColumn("response_object"))) {
        stated = statedLength(headers->at(ContentLength));
        const QVariant &contentType = headers->at(ContentType);
        if (contentType.typeId() == QMetaType::QString)
            item->type_ = SharedText::of(contentType.toString());
    }

    if (DatabaseManager::sharedManager().isDataOnFSColumnExists() && row.boolForColumn("isDataOnFS"))
        item->fsCachedDataPath_ = fsCachedDataPathFor(receiverData);

    if (stated != 0)
        item->size_ = stated;
    else if (!item->fsCachedDataPath_.isEmpty())
        item->size_ = QFileInfo(item->fsCachedDataPath_).size(); // receiver_data holds only the file's name
    else
        item->size_ = receiverData ? receiverData->size() : 0;

    const qint64 entryId = row.int64ForColumn("entry_ID");
    if (entryId >= kInt32Min && entryId <= kInt32Max)
        item->entryId_ = qint32(entryId);
    return item;
}

template <typename Result, typename Use>
Result CacheItem::withBodyRow(Result failed, const QString &columns, const Cancelled &cancelled,
                              Use use) const
{
    const DatabaseSession session(cancelled ? [&cancelled] { return !cancelled(); }
                                            : std::function<bool()>());
    if (!session.isOpen())
        return failed;
    SqliteDatabase &db = session.database();
    db.setShouldCacheStatements(true);
    const QString bodyTable = session.manager().receiverTableExists()
                                  ? QStringLiteral("cfurl_cache_receiver_data")
                                  : QStringLiteral("cfurl_cache_blob_data");
    std::unique_ptr<SqliteResultSet> rows = db.executeQuery(
        QStringLiteral("select %1 from cfurl_cache_response as A, %2 as B where A.entry_ID == "
                       "B.entry_ID and B.entry_ID == ?")
            .arg(columns, bodyTable),
        {*entryId_});
    const bool hasRow = rows && rows->next();
    return use(db, bodyTable, hasRow ? rows.get() : nullptr);
}

QImage CacheItem::readPreviewImage(QSize bound, const Cancelled &cancelled) const
{
    if (!type_.startsWith(QLatin1String("image")) || !fsCachedDataPath_.isEmpty() || !entryId_)
        return {};
    // The helper may take its time; the database is not held meanwhile.
    const std::unique_ptr<QTemporaryFile> copy =
        withBodyRow(std::unique_ptr<QTemporaryFile>(), kWholeBodyColumns, {},
                    [](SqliteDatabase &, const QString &, SqliteResultSet *row) {
                        const std::optional<QByteArrayView> body =
                            row ? row->bytesForColumn("receiver_data") : std::nullopt;
                        return body ? BodyFiles::temporaryCopy(*body) : nullptr;
                    });
    return copy ? BodyFiles::decodeImageFile(copy->fileName(), bound, cancelled) : QImage();
}

std::optional<bool> CacheItem::writeBodyInPieces(SqliteDatabase &db, const QString &bodyTable,
                                                 SqliteResultSet *row, const QString &path, qint64 limit,
                                                 const Cancelled &cancelled) const
{
    if (!row)
        return std::nullopt;
    const QString type = row->stringForColumn("body_type");
    if (type != QLatin1String("blob") && type != QLatin1String("text"))
        return std::nullopt;
    const std::unique_ptr<SqliteBlob> body =
        db.openBlob(bodyTable, QStringLiteral("receiver_data"), row->int64ForColumn("body_row"));
    row->close();
    if (!body)
        return std::nullopt;
    const qint64 length = std::min(body->size(), limit);
    qint64 offset = 0;
    bool givenUp = false, readFailed = false;
    const bool written =
        length > 0 && BodyFiles::writeAtomically(path, [&]() -> std::optional<QByteArray> {
            if (cancelled && cancelled()) {
                givenUp = true;
                return std::nullopt;
            }
            QByteArray chunk(std::min(length - offset, BodyFiles::kChunkSize), Qt::Uninitialized);
            if (!body->read(offset, chunk.data(), chunk.size())) {
                readFailed = true;
                return std::nullopt;
            }
            offset += chunk.size();
            return chunk;
        });
    if (readFailed)
        logDatabaseError(db);
    else if (!written && !givenUp)
        SystemLog::log(QStringLiteral("Error writing data to file %1").arg(path));
    return written;
}

bool CacheItem::exportBody(const QString &path, qint64 limit, const Cancelled &cancelled) const
{
    if (!fsCachedDataPath_.isEmpty()) {
        // A body file of its own is shared by a hard link, never copied; no database use, no lock.
        return BodyFiles::linkBodyFile(fsCachedDataPath_, path);
    }
    if (!entryId_)
        return false;
    // Read in pieces where the row can be addressed; the columns name the row without loading the
    // body. A table without row numbers, or a number in place of the body, is read whole.
    const std::optional<bool> inPieces = withBodyRow(
        std::optional<bool>(false), QStringLiteral("B.rowid as body_row, typeof(receiver_data) as body_type"),
        cancelled, [&](SqliteDatabase &db, const QString &bodyTable, SqliteResultSet *row) {
            return writeBodyInPieces(db, bodyTable, row, path, limit, cancelled);
        });
    if (inPieces)
        return *inPieces;
    return withBodyRow(
        false, kWholeBodyColumns, cancelled,
        [&path, limit](SqliteDatabase &db, const QString &, SqliteResultSet *row) {
            if (!row) {
                logDatabaseError(db);
                return false;
            }
            const std::optional<QByteArrayView> body = row->bytesForColumn("receiver_data");
            if (!body || body->isEmpty() ||
                !BodyFiles::writeAtomically(path, body->first(std::min(body->size(), limit)))) {
                SystemLog::log(QStringLiteral("Error writing data to file %1").arg(path));
                return false;
            }
            row->close();
            if (db.hadError()) {
                logDatabaseError(db);
                return false;
            }
            return true;
        });
}

bool CacheItem::deleteEntry()
{
    if (!entryId_ || deleteRows() != 0)
        return false;
    removeBodyFile();
    return true;
}

qint32 CacheItem::deleteRows()
{
    SqliteDatabase &db = DatabaseManager::sharedManager().database();
    // Nothing to run without an entry or a connection: SQLite's answer to a call out of order.
    if (!entryId_ || !db.isOpen())
        return kMisuse;
    // A savepoint is a transaction of its own, and nests inside one that the caller may hold.
    const bool outermost = !db.isInTransaction();
    if (!db.executeUpdate(QStringLiteral("SAVEPOINT delete_entry")))
        return logDatabaseError(db);
    const bool deleted = runDeleteStatements() && db.executeUpdate(QStringLiteral("RELEASE delete_entry"));
    if (deleted)
        return 0;
    const qint32 code = logDatabaseError(db);
    if (outermost) {
        // Also ends the transaction when its commit (the RELEASE) was what failed; a savepoint
        // left open would swallow the next entry's deletion and lose it at the close.
        db.executeUpdate(QStringLiteral("ROLLBACK"));
    } else {
        db.executeUpdate(QStringLiteral("ROLLBACK TO delete_entry"));
        db.executeUpdate(QStringLiteral("RELEASE delete_entry"));
    }
    return code;
}

bool CacheItem::runDeleteStatements() const
{
    DatabaseManager &manager = DatabaseManager::sharedManager();
    SqliteDatabase &db = manager.database();
    if (!entryId_)
        return false;
    // Prepared once per connection, not once per entry of a long run.
    db.setShouldCacheStatements(true);
    const QVariantList entry{*entryId_};
    return (!manager.receiverTableExists() ||
            db.executeUpdate(QStringLiteral("delete from cfurl_cache_receiver_data where entry_ID == ?"),
                             entry)) &&
           db.executeUpdate(QStringLiteral("delete from cfurl_cache_response where entry_ID == ?"), entry) &&
           db.executeUpdate(QStringLiteral("delete from cfurl_cache_blob_data where entry_ID == ?"), entry);
}

void CacheItem::removeBodyFile() const
{
    // A dangling link names no body: nothing exists there to remove.
    if (!fsCachedDataPath_.isEmpty() && BodyFiles::exists(fsCachedDataPath_))
        BodyFiles::removeEntry(fsCachedDataPath_);
}

QImage CacheItem::previewImage() const
{
    return previewPicture(BodyFiles::kWholePicture, {});
}

QImage CacheItem::previewPicture(QSize bound, const Cancelled &cancelled) const
{
    return BodyFiles::failingOnException(
        QImage(), [this] { return bodyLocation(); }, [&] { return readPreviewImage(bound, cancelled); });
}

bool CacheItem::exportItemAtPath(const QString &path) const
{
    return exportItemAtPathUnlessCancelled(path, {});
}

bool CacheItem::exportItemAtPathUnlessCancelled(const QString &path, const Cancelled &cancelled) const
{
    return BodyFiles::failingOnException(
        false, [this] { return bodyLocation(); },
        [&] { return exportBody(path, std::numeric_limits<qint64>::max(), cancelled); });
}

bool CacheItem::writePreviewSource(const QString &path, const Cancelled &cancelled) const
{
    return BodyFiles::failingOnException(
        false, [this] { return bodyLocation(); },
        [&] { return exportBody(path, BodyFiles::kLargestPreviewBody, cancelled); });
}

bool CacheItem::previewWriteIsQuick() const
{
    if (!CacheItemInterface::previewWriteIsQuick())
        return false;
    if (!fsCachedDataPath_.isEmpty() || !entryId_)
        return true;
    const std::optional<qint64> stored = BodyFiles::failingOnException(
        std::optional<qint64>(), [this] { return bodyLocation(); }, [this] { return storedBodyLength(); });
    return stored && *stored <= kLargestPreviewWrittenAtOnce;
}

std::optional<qint64> CacheItem::storedBodyLength() const
{
    // SQLite counts a blob's bytes without reading them, but a text's characters by reading it all:
    // a text is left uncounted. A number is a few bytes.
    return withBodyRow(
        std::optional<qint64>(),
        QStringLiteral("typeof(receiver_data) as body_type, length(receiver_data) as body_length"), {},
        [](SqliteDatabase &, const QString &, SqliteResultSet *row) -> std::optional<qint64> {
            if (!row || row->stringForColumn("body_type") == QLatin1String("text"))
                return std::nullopt;
            return row->int64ForColumn("body_length");
        });
}

bool CacheItem::deleteFromCache()
{
    return BodyFiles::failingOnException(
        false, [this] { return bodyLocation(); }, [this] { return deleteEntry(); });
}

QString CacheItem::bodyLocation() const
{
    return fsCachedDataPath_.isEmpty() ? QDir(Util::safariCachePath()).filePath(QStringLiteral("Cache.db"))
                                       : fsCachedDataPath_;
}

} // namespace tessaly
