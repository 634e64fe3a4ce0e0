/*
 * Turns an XML property list into a QVariant in one pass over the stream. Document::read pulls
 * tokens from QXmlStreamReader. startElement pushes an OpenContainer for each array or dict, and
 * reads every other element whole as a leaf or a key. endElement pops the innermost container, and
 * add places each finished value in the container below it or makes it the root. read succeeds
 * only when the stream ends with no error, no container still open and a root set.
 */
#include "platform/PropertyListXmlReader.h"

#include "platform/PropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <limits>
#include <vector>

namespace tessaly {

namespace {

// Decimal with an optional sign, or hexadecimal after "0x"; a value above the signed range keeps its
// bits, as in the binary form.
std::optional<qint64> readInteger(const QString &text)
{
    // Surrounding whitespace is dropped first, so " 12 " reads as 12.
    const QString trimmed = text.trimmed();
    bool ok = false;
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const quint64 value = trimmed.mid(2).toULongLong(&ok, 16);
        // 0xFFFFFFFFFFFFFFFF reads as the largest quint64 and, cast to qint64, becomes -1.
        return ok ? std::optional<qint64>(qint64(value)) : std::nullopt;
    }
    // Only a leading minus takes the signed parse; 18446744073709551615 without a sign takes the
    // unsigned parse below and also becomes -1.
    if (trimmed.startsWith(QLatin1Char('-'))) {
        const qint64 value = trimmed.toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    const quint64 value = trimmed.toULongLong(&ok, 10);
    return ok ? std::optional<qint64>(qint64(value)) : std::nullopt;
}

// Makes a leaf's value from its whole text; none for an unknown element name or text that does not
// read, and the caller fails the whole list.
std::optional<QVariant> leafValue(QStringView element, const QString &text)
{
    if (element == QLatin1String("string"))
        return text;
    if (element == QLatin1String("integer")) {
        const std::optional<qint64> value = readInteger(text);
        return value ? std::optional<QVariant>(QVariant::fromValue(*value)) : std::nullopt;
    }
    if (element == QLatin1String("real")) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    // true and false must be empty apart from whitespace; any other text inside them fails.
    if (element == QLatin1String("true") || element == QLatin1String("false")) {
        if (!text.trimmed().isEmpty())
            return std::nullopt;
        return element == QLatin1String("true");
    }
    if (element == QLatin1String("date")) {
        // The date is converted to UTC, so one written with an offset such as +02:00 comes back as
        // the same instant in UTC.
        const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return date.isValid() ? std::optional<QVariant>(date.toUTC()) : std::nullopt;
    }
    if (element == QLatin1String("data")) {
        QByteArray base64 = text.toLatin1();
        // Spaces, tabs and line breaks are removed before the strict decode, which fails on any
        // other character outside base64.
        base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional<QVariant>(std::move(*decoded)) : std::nullopt;
    }
    return std::nullopt;
}

// One array or dictionary whose end tag has not come yet.
struct OpenContainer {
    bool isDictionary = false;
    QVariantList list;
    QVariantMap map;
    // A key read in a dictionary and still waiting for its value; set only between a key element
    // and the next value.
    std::optional<QString> key;
};

// A Document is read once: read() walks the stream to its end, and open_ and root_ are never
// reset.
class Document {
public:
    // The bytes are wrapped without a copy, so they must outlive the Document.
    explicit Document(QByteArrayView bytes) : xml_(QByteArray::fromRawData(bytes.data(), bytes.size())) {}

    std::optional<QVariant> read();

private:
    bool startElement();
    bool endElement();
    // Places a finished value in the container that is open, or makes it the root.
    bool add(QVariant value);

    QXmlStreamReader xml_;
    // True between the plist start tag and its end tag; only then do elements name values.
    bool inPlist_ = false;
    std::vector<OpenContainer> open_;
    std::optional<QVariant> root_;
};

std::optional<QVariant> Document::read()
{
    while (!xml_.atEnd()) {
        bool ok = true;
        switch (xml_.readNext()) {
        case QXmlStreamReader::StartElement:
            ok = startElement();
            break;
        case QXmlStreamReader::EndElement:
            ok = endElement();
            break;
        case QXmlStreamReader::Characters:
            // Leaf text is consumed by readElementText in startElement, so text arriving here must
            // be whitespace between elements.
            ok = xml_.isWhitespace();
            break;
        case QXmlStreamReader::EntityReference: // an entity the document does not declare
        case QXmlStreamReader::Invalid:
            ok = false;
            break;
        default: // the declaration, the document type, comments, processing instructions
            break;
        }
        if (!ok)
            return std::nullopt;
    }
    // A stream that ends inside an array or dict, or stops on an XML error, fails even though the
    // loop finished.
    if (xml_.hasError() || !open_.empty())
        return std::nullopt;
    return root_;
}

bool Document::startElement()
{
    const QStringView name = xml_.name();
    if (!inPlist_) {
        // Any first element other than plist fails, and a second plist after the root is set is
        // refused, so a document holds one value.
        inPlist_ = name == QLatin1String("plist") && !root_;
        return inPlist_;
    }
    if (name == QLatin1String("array") || name == QLatin1String("dict")) {
        // With maximumDepth containers already open, one more fails.
        if (open_.size() >= size_t(PropertyList::maximumDepth))
            return false;
        open_.push_back({name == QLatin1String("dict"), {}, {}, {}});
        return true;
    }
    const QString element = name.toString();
    // Reads up to the matching end tag and fails on any child element, so the EndElement of a leaf
    // or key never reaches endElement.
    const QString text = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml_.hasError())
        return false;
    if (element == QLatin1String("key")) {
        // A key fails outside a dict and when another key is already waiting, so two keys in a row
        // fail.
        if (open_.empty() || !open_.back().isDictionary || open_.back().key)
            return false;
        open_.back().key = text;
        return true;
    }
    std::optional<QVariant> value = leafValue(element, text);
    return value && add(std::move(*value));
}

bool Document::endElement()
{
    // Closing plist needs the value to have been read, so an empty plist fails.
    if (xml_.name() == QLatin1String("plist")) {
        inPlist_ = false;
        return root_.has_value();
    }
    // Every other end tag closes a container: leaves and keys are read whole when they start.
    if (open_.empty())
        return false;
    OpenContainer closed = std::move(open_.back());
    open_.pop_back();
    // A dictionary that ends with a key still waiting has a key without a value.
    if (closed.key)
        return false;
    if (closed.isDictionary)
        return add(std::move(closed.map));
    return add(std::move(closed.list));
}

bool Document::add(QVariant value)
{
    if (open_.empty()) {
        // A second top-level value inside plist fails.
        if (root_)
            return false;
        root_ = std::move(value);
        return true;
    }
    OpenContainer &container = open_.back();
    if (!container.isDictionary) {
        container.list.append(std::move(value));
        return true;
    }
    if (!container.key)
        return false;
    // A key given twice keeps the last value, since insert replaces the earlier one.
    container.map.insert(*container.key, std::move(value));
    container.key.reset();
    return true;
}

} // namespace

std::optional<QVariant> PropertyListXmlReader::read(QByteArrayView bytes)
{
    return Document(bytes).read();
}

} // namespace tessaly
