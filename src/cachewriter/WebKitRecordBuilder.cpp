/*
 * Turns WebKit network cache records into bytes and lays them out on disk. WebKitRecordBuilder
 * keeps every field as state set through chained setters; head() writes them in a fixed order,
 * stringField lets bytes given to setRawString take a field's place, and filler stands in the runs
 * a reader skips. WebKitCacheWriter takes a finished builder and writes its record, any side body
 * file and any Blobs file under one version folder, naming records by a hash when no name is
 * given.
 */
#include "cachewriter/WebKitRecordBuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace tessaly::cachewriter {

namespace {

void appendLittleEndian32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

void appendLittleEndian64(QByteArray &bytes, quint64 value)
{
    char raw[8];
    qToLittleEndian(value, raw);
    bytes.append(raw, 8);
}

// Recognisable bytes for the runs a reader passes over, so that a reader that lands inside one reads
// nonsense rather than zeros that happen to look like an empty string.
QByteArray filler(int count, char seed)
{
    // Byte i is seed + 7*i modulo 256; 7 is odd, so no byte repeats within 256, and none of the
    // three runs head() asks for contains a zero byte.
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char(seed + 7 * i);
    return bytes;
}

} // namespace

WebKitRecordBuilder &WebKitRecordBuilder::setVersion(qint32 version)
{
    version_ = version;
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setPartition(const QString &partition)
{
    partition_ = partition;
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setKind(const QString &kind)
{
    kind_ = kind;
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setUrl(const QString &url)
{
    url_ = url;
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setMimeType(std::optional<QString> mimeType)
{
    mimeType_ = std::move(mimeType);
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setStringForm(RecordStringForm form)
{
    form_ = form;
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setRangeString(std::optional<QString> range)
{
    range_ = std::move(range);
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setComponentBlockSize(int bytes)
{
    componentBlockSize_ = bytes;
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setBody(const QByteArray &body)
{
    body_ = body;
    // A later setStoredBodySize overrides this, so call it after setBody to store a size that
    // differs from the body.
    storedBodySize_ = quint64(body.size());
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setStoredBodySize(quint64 size)
{
    storedBodySize_ = size;
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setTrailer(const QByteArray &trailer)
{
    trailer_ = trailer;
    return *this;
}

WebKitRecordBuilder &WebKitRecordBuilder::setRawString(Field field, const QByteArray &encoded)
{
    // raw_ is indexed in Field order; its five slots match the five fields.
    raw_[int(field)] = encoded;
    return *this;
}

QByteArray WebKitRecordBuilder::encodeRawString(quint32 length, quint8 flag, const QByteArray &characters)
{
    QByteArray bytes;
    // The length is written as given and not checked against the characters, so lengths that no
    // text would produce can be encoded.
    appendLittleEndian32(bytes, length);
    bytes.append(char(flag));
    bytes.append(characters);
    return bytes;
}

QByteArray WebKitRecordBuilder::encodeString(const QString &text, RecordStringForm form)
{
    // EightBit stores the UTF-8 byte count behind flag 1: "é" gives length 2. SixteenBit stores
    // the count of UTF-16 units behind flag 0: "é" gives length 1 and two bytes.
    if (form == RecordStringForm::EightBit) {
        const QByteArray utf8 = text.toUtf8();
        return encodeRawString(quint32(utf8.size()), 1, utf8);
    }
    QByteArray utf16;
    for (const QChar unit : text) {
        char raw[2];
        qToLittleEndian(unit.unicode(), raw);
        utf16.append(raw, 2);
    }
    return encodeRawString(quint32(text.size()), 0, utf16);
}

QByteArray WebKitRecordBuilder::nullString()
{
    return QByteArray(4, char(0xFF));
}

QString WebKitRecordBuilder::sideBodySuffix(qint32 version)
{
    return version < 11 ? QStringLiteral("-body") : QStringLiteral("-blob");
}

QByteArray WebKitRecordBuilder::stringField(Field field, const std::optional<QString> &text) const
{
    // Raw bytes win even when the text is absent, so a raw MIME type replaces the null marker.
    if (raw_[int(field)])
        return *raw_[int(field)];
    return text ? encodeString(*text, form_) : nullString();
}

QByteArray WebKitRecordBuilder::componentBlock() const
{
    // An explicit size wins over the version default, and a size of 0 or less leaves the block
    // out.
    int size = 0;
    if (componentBlockSize_)
        size = *componentBlockSize_;
    else if (version_ == 11)
        size = 42;
    else if (version_ == 12 || version_ == 13)
        size = 38;
    if (size <= 0)
        return {};
    // Two flag bytes, then offsets into the response URL; the first is where its ":" stands.
    QByteArray block("\x01\x01", 2);
    const qsizetype colon = url_.indexOf(QLatin1Char(':'));
    appendLittleEndian32(block, quint32(colon < 0 ? 0 : colon));
    // With the default URL the colon is at 5: after the flags and 5 the block is 6 bytes, so 14
    // comes next, then 18. Without a colon the first value is 0 and the later ones are block size
    // plus 2. Four-byte steps can overshoot a size that was set, which the truncate trims: 7 grows
    // to 10 and is cut back to 7.
    while (block.size() < size)
        appendLittleEndian32(block, quint32(colon + 3 + block.size()));
    block.truncate(size);
    return block;
}

QByteArray WebKitRecordBuilder::head() const
{
    QByteArray bytes;
    appendLittleEndian32(bytes, quint32(version_));
    bytes += stringField(Field::Partition, partition_);
    bytes += stringField(Field::Kind, kind_);
    bytes += stringField(Field::Url, url_);
    // The range bypasses stringField, so setRawString cannot replace it; the null marker plus 76
    // filler bytes make the 80-byte run, and a text makes it longer.
    bytes += range_ ? encodeString(*range_, form_) : nullString();
    bytes += filler(76, 0x11);
    if (version_ >= 11)
        bytes += filler(20, 0x22);
    // Written as 64-bit little-endian and not tied to the body's actual length.
    appendLittleEndian64(bytes, storedBodySize_);
    bytes += filler(22, 0x33);
    bytes += stringField(Field::ResponseUrl, url_);
    bytes += componentBlock();
    bytes += stringField(Field::MimeType, mimeType_);
    return bytes;
}

QByteArray WebKitRecordBuilder::record(bool inlineBody) const
{
    // The trailer sits between head and body; with inlineBody false the body is left for a side
    // file.
    QByteArray bytes = head() + trailer_;
    if (inlineBody)
        bytes += body_;
    return bytes;
}

WebKitCacheWriter::WebKitCacheWriter(const QString &safariCachePath, const QString &versionFolder)
    : versionPath_(QDir(safariCachePath).filePath(QStringLiteral("WebKitCache/") + versionFolder))
{
}

QString WebKitCacheWriter::recordsPath() const
{
    return versionPath_ + QStringLiteral("/Records");
}

QString WebKitCacheWriter::blobsPath() const
{
    return versionPath_ + QStringLiteral("/Blobs");
}

bool WebKitCacheWriter::writeFile(const QString &path, const QByteArray &bytes)
{
    // Makes the parent folders first; true only when the file opens, is truncated and takes every
    // byte.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

WebKitCacheWriter::Written WebKitCacheWriter::addRecord(const WebKitRecordBuilder &record,
                                                        const Options &options)
{
    QString name = options.name;
    if (name.isEmpty()) {
        // SHA-1 of the URL and a running number, as 40 upper-case hex digits; the counter grows
        // with each unnamed record, so one URL added twice gets two names.
        const QByteArray seed = record.url().toUtf8() + QByteArray::number(counter_++);
        name =
            QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().toUpper());
    }
    QString folder = recordsPath() + QLatin1Char('/') + options.partition;
    if (!options.kindFolder.isEmpty())
        folder += QLatin1Char('/') + options.kindFolder;

    Written written;
    written.recordPath = folder + QLatin1Char('/') + name;
    const bool side = options.body == Body::Side;
    // A Side body leaves the record without its body, which goes into the side file instead.
    writeFile(written.recordPath, record.record(!side));
    // An inline record gets a side file only when stale bytes are given; the suffix follows the
    // record's version, "-body" below 11 and "-blob" from 11 on.
    if (side || !options.staleSideFile.isEmpty()) {
        written.sideBodyPath = written.recordPath + WebKitRecordBuilder::sideBodySuffix(record.version());
        writeFile(written.sideBodyPath, side ? record.body() : options.staleSideFile);
    }
    if (options.blobsFile) {
        // The Blobs file takes the record's name and holds the body whether it is inline or in a
        // side file.
        written.blobsPath = blobsPath() + QLatin1Char('/') + name;
        writeFile(written.blobsPath, record.body());
    }
    return written;
}

} // namespace tessaly::cachewriter
