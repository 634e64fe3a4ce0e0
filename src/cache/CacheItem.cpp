#include "cache/CacheItem.h"

#include "cache/DatabaseManager.h"
#include "cache/PathRules.h"
#include "cache/Util.h"
#include "platform/IconProvider.h"
#include "platform/PropertyList.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace tessaly {

namespace {

constexpr int kHeadersIndex = 4;
constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();
constexpr qint64 kInt32Min = std::numeric_limits<qint32>::min();

// A header text read as a number the way the browser's own reader does: leading white space,
// an optional sign, then decimal digits up to the first other character; clamped to 32 bits.
qint32 int32FromText(const QString &text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-')))
        negative = text[at++] == QLatin1Char('-');
    qint64 value = 0;
    for (; at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); ++at) {
        value = value * 10 + (text[at].unicode() - '0');
        if (value > kInt32Max + 1)
            break; // already beyond either limit
    }
    return qint32(std::clamp(negative ? -value : value, kInt32Min, kInt32Max));
}

// The stated body length: a text or a number under "Content-Length"; 0 for anything else.
qint32 statedLength(const QVariantMap &headers)
{
    const QVariant value = headers.value(QStringLiteral("Content-Length"));
    switch (value.typeId()) {
    case QMetaType::QString:
        return int32FromText(value.toString());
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

// The header dictionary inside a response object; none when the object is no property list
// (logged) or has no dictionary where the headers belong (not logged).
std::optional<QVariantMap> headersOf(std::optional<QByteArrayView> responseObject)
{
    const std::optional<QVariant> root = responseObject ? PropertyList::read(*responseObject) : std::nullopt;
    if (!root) {
        SystemLog::log(QStringLiteral("Error reading plist"));
        return std::nullopt;
    }
    if (root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant array = root->toMap().value(QStringLiteral("Array"));
    if (array.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList elements = array.toList();
    if (elements.size() <= kHeadersIndex || elements[kHeadersIndex].typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return elements[kHeadersIndex].toMap();
}

// The body file named by an isDataOnFS entry; empty unless the name is one plain file name, so the
// path always stands directly inside fsCachedData.
QString fsCachedDataPathFor(std::optional<QByteArrayView> nameBytes)
{
    if (!nameBytes || nameBytes->isEmpty())
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = decoder(*nameBytes);
    if (decoder.hasError() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    return QDir(Util::safariCachePath()).filePath(QStringLiteral("fsCachedData/") + name);
}

} // namespace

std::shared_ptr<CacheItem> CacheItem::fromResultSet(const SqliteResultSet &row)
{
    std::shared_ptr<CacheItem> item(new CacheItem);

    const QString requestKey = row.stringForColumn("request_key");
    item->url_ = requestKey.left(requestKey.indexOf(QLatin1Char('[')));
    item->filename_ = Util::filenameForURL(item->url_);
    item->date_ =
        QDateTime::fromString(row.stringForColumn("time_stamp"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    const std::optional<QByteArrayView> receiverData = row.bytesForColumn("receiver_data");
    qint32 stated = 0;
    QString iconExtension;
    if (const std::optional<QVariantMap> headers = headersOf(row.bytesForColumn("response_object"))) {
        stated = statedLength(*headers);
        const QVariant contentType = headers->value(QStringLiteral("Content-Type"));
        if (contentType.typeId() == QMetaType::QString)
            item->type_ = contentType.toString();
        if (!item->type_.isEmpty())
            iconExtension = Util::extensionForContentType(item->type_);
    }

    if (DatabaseManager::sharedManager().isDataOnFSColumnExists() && row.boolForColumn("isDataOnFS"))
        item->fsCachedDataPath_ = fsCachedDataPathFor(receiverData);

    if (stated != 0)
        item->size_ = stated;
    else if (!item->fsCachedDataPath_.isEmpty())
        item->size_ = QFileInfo(item->fsCachedDataPath_).size(); // receiver_data holds only the file's name
    else
        item->size_ = receiverData ? receiverData->size() : 0;

    if (iconExtension.isEmpty())
        iconExtension = PathRules::extension(item->filename_);
    item->icon_ = IconProvider::iconForFileType(iconExtension);

    const qint64 entryId = row.int64ForColumn("entry_ID");
    if (entryId >= kInt32Min && entryId <= kInt32Max)
        item->entryId_ = qint32(entryId);
    return item;
}

} // namespace tessaly
