/*
 * Parses the head of one WebKit cache record from a RecordFile, field by field. The fields are a
 * version, a skipped string, a kind string, the URL, fixed runs of bytes, the body size and the
 * MIME type. HeadParser follows one layout and returns a Reading whose outcome tells a listed
 * record from one to leave out and from a read that ran short. read() tries the Published layout,
 * rewinds the same file, tries Observed, and otherwise falls back on the first outcome. Each
 * string has a 32-bit little-endian length and a flag byte choosing UTF-8 (non-zero) or UTF-16LE
 * (zero).
 */
#include "cache/WebKitRecordReader.h"

#include "cache/RecordFile.h"
#include "platform/SystemLog.h"

#include <QStringDecoder>
#include <QtEndian>

#include <span>

namespace tessaly {

namespace {

// A length of all ones marks a null string; readMimeTypeAt treats it as null in both layouts.
constexpr quint32 kNullLength = 0xFFFFFFFF;
// The single offset used when no component block is found: the MIME type is then read right at
// blockStart.
constexpr quint64 kNoBlock = 0;

enum class Layout { Published, Observed };

enum class Outcome { Listed, NotListed, Failed };

// Default-constructed it is a failure, which is exactly what fail() returns.
struct Reading {
    Outcome outcome = Outcome::Failed;
    WebKitRecordHead head;
};

struct StringHeader {
    quint32 length = 0;
    quint8 flag = 1;
    bool isNull = false;
};

// Worked out in 64 bits: the 16-bit form of the longest string counts more bytes than 32 bits hold.
quint64 characterBytes(const StringHeader &header)
{
    if (header.isNull)
        return 0;
    // Example: length 5 with flag 0 means five UTF-16 units, 10 bytes; with flag 1 it means 5
    // bytes.
    return header.flag != 0 ? quint64(header.length) : 2 * quint64(header.length);
}

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    // Stateless, so nothing carries over between calls; ConvertInitialBom keeps a leading
    // byte-order mark as a character rather than stripping it.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Unpaired surrogates count as undecodable: they would turn into replacement characters later.
std::optional<QString> decodeUtf16LittleEndian(QByteArrayView bytes)
{
    // Integer division drops an odd trailing byte.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        // A valid high-low pair advances past its low half; any other surrogate rejects the whole
        // string.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            return std::nullopt;
    }
    return text;
}

class HeadParser {
public:
    HeadParser(RecordFile &file, Layout layout) : file_(file), layout_(layout) {}

    Reading parse();

private:
    bool readInteger32(quint32 &value);
    bool readHeader(StringHeader &header);
    // Passes over a string's characters after its header.
    bool skipString();
    // Reads and decodes a string; *text is empty for a null string or undecodable characters.
    bool readString(StringHeader &header, std::optional<QString> &text);
    // Reads and decodes the characters after a header; false when they cannot be read.
    bool readCharacters(const StringHeader &header, std::optional<QString> &text);
    bool readMimeTypeAt(quint64 position, Reading &reading);
    Reading fail() const { return {}; }
    Reading notListed() const { return {Outcome::NotListed, {}}; }

    RecordFile &file_;
    Layout layout_;
};

bool HeadParser::readInteger32(quint32 &value)
{
    char raw[4];
    if (!file_.read(raw, 4))
        return false;
    value = qFromLittleEndian<quint32>(raw);
    return true;
}

bool HeadParser::readHeader(StringHeader &header)
{
    // Reset first, so isNull and flag from an earlier header cannot leak into this one.
    header = {};
    if (!readInteger32(header.length))
        return false;
    // Real records write a null string as its length alone; the published layout always has a flag.
    if (layout_ == Layout::Observed && header.length == kNullLength) {
        header.isNull = true;
        return true;
    }
    char flag;
    if (!file_.read(&flag, 1))
        return false;
    header.flag = quint8(flag);
    return true;
}

bool HeadParser::skipString()
{
    StringHeader header;
    if (!readHeader(header))
        return false;
    file_.skip(characterBytes(header));
    return true;
}

bool HeadParser::readString(StringHeader &header, std::optional<QString> &text)
{
    text.reset();
    if (!readHeader(header))
        return false;
    // A null string succeeds with text left empty; false only when the bytes cannot be read.
    return header.isNull || readCharacters(header, text);
}

bool HeadParser::readCharacters(const StringHeader &header, std::optional<QString> &text)
{
    const quint64 count = characterBytes(header);
    const auto decode = [&](QByteArrayView bytes) {
        // Undecodable text still returns true with text empty, so callers can tell bad text from a
        // file that ran short.
        text = header.flag != 0 ? decodeUtf8(bytes) : decodeUtf16LittleEndian(bytes);
        return true;
    };
    // Most strings lie in the bytes already read: decoded in place, without a copy.
    if (const std::optional<QByteArrayView> bytes = file_.readInWindow(count))
        return decode(*bytes);
    // Used only when the string runs past the bytes already buffered: a copied read of exactly
    // count bytes.
    const std::optional<QByteArray> bytes = file_.readExactly(count);
    return bytes && decode(*bytes);
}

Reading HeadParser::parse()
{
    Reading reading;
    quint32 version;
    // Read unsigned and reinterpreted, so the comparisons below against 11 to 13 use the signed
    // value.
    if (!readInteger32(version))
        return fail();
    reading.head.version = qint32(version);
    const qint32 signedVersion = reading.head.version;

    if (!skipString())
        return fail();
    StringHeader header;
    std::optional<QString> kind;
    if (!readString(header, kind))
        return fail();
    // A "SubResources" record stops here as not listed, before its URL is read.
    if (kind == QLatin1String("SubResources"))
        return notListed();
    std::optional<QString> url;
    if (!readString(header, url))
        return fail();

    // Observed has a range string before a fixed run of bytes; Published has a fixed run of 80
    // bytes in its place.
    if (layout_ == Layout::Observed) {
        if (!skipString()) // the range string opens the run
            return fail();
        file_.skip(76);
    } else {
        file_.skip(80);
    }
    // Versions 11 and later carry 20 more bytes before the body size.
    if (signedVersion >= 11)
        file_.skip(20);
    char size[8];
    if (!file_.read(size, 8))
        return fail();
    reading.head.bodySize = qFromLittleEndian<quint64>(size);
    file_.skip(22);

    // Published: one more string, then a version-dependent gap (42 bytes for 11, 38 for 12 and 13,
    // none otherwise), then the MIME type at the current position.
    if (layout_ == Layout::Published) {
        if (!skipString())
            return fail();
        if (signedVersion == 11)
            file_.skip(42);
        else if (signedVersion >= 12 && signedVersion <= 13)
            file_.skip(38);
        if (!readMimeTypeAt(file_.position(), reading))
            return fail();
    } else {
        std::optional<QString> responseUrl;
        if (!readString(header, responseUrl))
            return fail();
        // The component block holds offsets into the response URL, the first being where its ":"
        // stands; where the bytes say otherwise there is no block.
        const quint64 blockStart = file_.position();
        const qsizetype colon = responseUrl ? responseUrl->indexOf(QLatin1Char(':')) : -1;
        char block[6];
        const bool hasBlock =
            colon >= 0 && file_.read(block, 6) && qFromLittleEndian<quint32>(block + 2) == quint32(colon);
        // Version 9 and early version 11 write 42 bytes, later builds 38.
        constexpr quint64 blockSizes[] = {42, 38};
        // With a block the type is tried 42 and then 38 bytes after blockStart, and without one
        // right at blockStart. The first try giving a listed, well-formed type wins;
        // readMimeTypeAt seeks, so each try starts at its own offset.
        const std::span<const quint64> skips = hasBlock ? std::span(blockSizes) : std::span(&kNoBlock, 1);
        bool found = false;
        for (const quint64 skip : skips) {
            if (readMimeTypeAt(blockStart + skip, reading) && reading.outcome == Outcome::Listed &&
                WebKitRecordReader::isWellFormedMimeType(reading.head.mimeType)) {
                found = true;
                break;
            }
        }
        if (!found)
            return fail();
    }
    // A listed type whose URL is null or undecodable still leaves the record out.
    if (reading.outcome == Outcome::Listed && !url)
        return notListed();
    reading.head.url = url.value_or(QString());
    return reading;
}

// Sets the outcome: listed with the type, or not listed for a null or undecodable type.
bool HeadParser::readMimeTypeAt(quint64 position, Reading &reading)
{
    file_.seek(position);
    StringHeader header;
    if (!readHeader(header))
        return false;
    // In the Published layout the flag byte has already been read after an all-ones length, so the
    // length is checked here as well.
    if (header.isNull || header.length == kNullLength) {
        reading.outcome = Outcome::NotListed;
        return true;
    }
    std::optional<QString> type;
    if (!readCharacters(header, type))
        return false;
    reading.outcome = type ? Outcome::Listed : Outcome::NotListed;
    reading.head.mimeType = type.value_or(QString());
    return true;
}

bool isTokenCharacter(QChar c)
{
    // Anything above '~' is refused first, so isLetterOrNumber only ever judges ASCII.
    if (c.unicode() > 0x7E)
        return false;
    return c.isLetterOrNumber() || QStringView(u"!#$%&'*+-.^_`|~").contains(c);
}

} // namespace

bool WebKitRecordReader::isWellFormedMimeType(const QString &mimeType)
{
    // Example: "text/html" passes; "/html", "text/" and "text" fail, and a second slash fails the
    // token test.
    const qsizetype slash = mimeType.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == mimeType.size() - 1)
        return false;
    for (qsizetype i = 0; i < mimeType.size(); ++i) {
        if (i != slash && !isTokenCharacter(mimeType[i]))
            return false;
    }
    return true;
}

std::optional<WebKitRecordHead> WebKitRecordReader::read(const QString &path)
{
    RecordFile file(path);
    Reading first;
    // A file that cannot be opened leaves first as Failed, skips both parses, and is logged below.
    if (file.isOpen())
        first = HeadParser(file, Layout::Published).parse();
    if (first.outcome == Outcome::Listed && isWellFormedMimeType(first.head.mimeType)) {
        first.head.date = file.modificationDate();
        return first.head;
    }
    if (file.isOpen()) {
        // Rewind, because the published pass stopped wherever its reading ended.
        file.seek(0);
        Reading second = HeadParser(file, Layout::Observed).parse();
        // No well-formed check is needed here: the observed loop only sets Listed together with a
        // well-formed type.
        if (second.outcome == Outcome::Listed) {
            second.head.date = file.modificationDate();
            return second.head;
        }
    }
    switch (first.outcome) {
    // A published reading that was listed but had a malformed type is still returned when the
    // observed pass gives nothing.
    case Outcome::Listed:
        first.head.date = file.modificationDate();
        return first.head;
    case Outcome::Failed:
        SystemLog::log(QStringLiteral("Exception PATH %1").arg(path));
        return std::nullopt;
    case Outcome::NotListed:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tessaly
