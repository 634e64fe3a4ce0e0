#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tessaly::cachewriter {

// How a record string stores its characters: UTF-8 behind a non-zero flag, or UTF-16 little-endian
// behind a zero flag.
enum class RecordStringForm { EightBit, SixteenBit };

// Makes the bytes of one WebKit network cache record: the head (version, partition, kind, URL, the
// fixed runs, body size, response URL, component block, MIME type), optional bytes after the head and
// the inline body. Defaults give a well-formed record of the chosen version: the passed-over runs hold
// a null range string and filler, and the component block has the size that the version's layout
// gives (42 at version 11, 38 at 12 and 13, none otherwise) unless set.
// Threads: any thread; one builder is used by one thread at a time.
class WebKitRecordBuilder {
public:
    enum class Field { Partition, Kind, Url, ResponseUrl, MimeType };

    WebKitRecordBuilder &setVersion(qint32 version);
    WebKitRecordBuilder &setPartition(const QString &partition);
    WebKitRecordBuilder &setKind(const QString &kind);
    // Also the response URL.
    WebKitRecordBuilder &setUrl(const QString &url);
    // No value writes the null marker (length 0xFFFFFFFF, no flag byte).
    WebKitRecordBuilder &setMimeType(std::optional<QString> mimeType);
    WebKitRecordBuilder &setStringForm(RecordStringForm form);
    // The string that opens the 80 bytes after the URL; no value (the default) writes the null marker,
    // a text makes that run longer, as range requests do.
    WebKitRecordBuilder &setRangeString(std::optional<QString> range);
    WebKitRecordBuilder &setComponentBlockSize(int bytes);
    // Also sets the stored body size to the body's length.
    WebKitRecordBuilder &setBody(const QByteArray &body);
    WebKitRecordBuilder &setStoredBodySize(quint64 size);
    // Bytes between the head and the inline body (the rest of a real record's metadata).
    WebKitRecordBuilder &setTrailer(const QByteArray &trailer);
    // Puts exactly these bytes in place of a string field, for lengths and flags that no text makes.
    WebKitRecordBuilder &setRawString(Field field, const QByteArray &encoded);

    qint32 version() const { return version_; }
    QString url() const { return url_; }
    const QByteArray &body() const { return body_; }
    // The fields up to and including the MIME type.
    QByteArray head() const;
    // Head, trailer and, when inline, the body.
    QByteArray record(bool inlineBody = true) const;

    static QByteArray encodeString(const QString &text, RecordStringForm form);
    static QByteArray encodeRawString(quint32 length, quint8 flag, const QByteArray &characters);
    static QByteArray nullString();
    // The suffix of the side body file beside a record of this version.
    static QString sideBodySuffix(qint32 version);

private:
    QByteArray stringField(Field field, const std::optional<QString> &text) const;
    QByteArray componentBlock() const;

    qint32 version_ = 14;
    QString partition_ = QStringLiteral("example.org");
    QString kind_ = QStringLiteral("Resource");
    QString url_ = QStringLiteral("https://example.org/index.html");
    std::optional<QString> mimeType_ = QStringLiteral("text/html");
    RecordStringForm form_ = RecordStringForm::EightBit;
    std::optional<QString> range_;
    std::optional<int> componentBlockSize_;
    QByteArray body_;
    quint64 storedBodySize_ = 0;
    QByteArray trailer_;
    std::optional<QByteArray> raw_[5];
};

// Lays out a WebKit network cache inside a Safari cache folder: WebKitCache/<version folder> with
// Records/<partition>/<kind folder>/<hash>, side body files beside records and files under Blobs.
// Threads: any thread; one writer is used by one thread at a time.
class WebKitCacheWriter {
public:
    enum class Body { Inline, Side };

    struct Options {
        Body body = Body::Inline;
        bool blobsFile = false;
        QString partition = QStringLiteral("partition");
        // "Resource" for Resource records; empty puts the record straight into the partition folder.
        QString kindFolder = QStringLiteral("Resource");
        // Empty: a hash made from the URL and a running number.
        QString name;
        // With an inline body: bytes of a leftover side file under the version's side-file name, as
        // an earlier body of the same name leaves behind (a real version 11 record holds 1,097 bytes
        // inline beside a "-blob" of 331,457). Empty: none.
        QByteArray staleSideFile;
    };

    struct Written {
        QString recordPath;
        QString sideBodyPath; // empty unless Body::Side or a stale side file
        QString blobsPath;    // empty unless blobsFile
    };

    explicit WebKitCacheWriter(const QString &safariCachePath,
                               const QString &versionFolder = QStringLiteral("Version 14"));

    QString recordsPath() const;
    QString blobsPath() const;

    Written addRecord(const WebKitRecordBuilder &record, const Options &options);
    Written addRecord(const WebKitRecordBuilder &record) { return addRecord(record, Options()); }

    // Writes bytes to a path, making its folders; false when that fails.
    static bool writeFile(const QString &path, const QByteArray &bytes);

private:
    QString versionPath_;
    quint64 counter_ = 0;
};

} // namespace tessaly::cachewriter
