/*
 * Turns SVG files, plain or gzip-compressed, into images: the file is read up to a byte bound,
 * inflated when it starts with the gzip signature, rewritten by selfContained without outside
 * references, processing instructions or document type, and drawn by QSvgRenderer onto a
 * transparent canvas that RenderSupport sizes and bounds. isCompressedDrawing inflates only the
 * head of a file to learn its type.
 */
#include "platform/SvgContent.h"

#include "platform/RenderSupport.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QScopeGuard>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

namespace tessaly {

namespace {

// A drawing larger than this, compressed or not, is not worth reading.
constexpr qint64 kMaxSvgBytes = 16 << 20;

// The inflated stream, at most limit bytes; none when it is damaged or inflates past limit, unless
// a beginning will do.
std::optional<QByteArray> gunzipped(const QByteArray &compressed, qint64 limit, bool beginning = false)
{
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip wrapper, as .svgz files have.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    // inflateEnd runs on every return path, the early ones included.
    const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    int status = Z_OK;
    char buffer[64 << 10];
    // Inflates 64 KiB at a time for as long as inflate keeps returning Z_OK.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof buffer - stream.avail_out);
        // Output past limit either cuts the chunk for a beginning (limit 4096 with out empty and
        // 65536 produced gives the first 4096 bytes) or ends the inflation as a failure.
        if (out.size() + produced > limit) {
            if (beginning)
                return out + QByteArray(buffer, qsizetype(limit - out.size()));
            status = Z_MEM_ERROR;
            break;
        }
        out.append(buffer, produced);
        // Z_BUF_ERROR with no input left means the stream ends early; the loop stops, and only a
        // caller wanting a beginning takes what came out.
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    if (beginning && status == Z_BUF_ERROR)
        return out;
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

bool isInternal(QStringView reference)
{
    // A fragment points into the document itself and a data: URL carries its bytes inline; every
    // other reference reaches outside.
    return reference.startsWith(QLatin1Char('#')) || reference.startsWith(QLatin1String("data:"));
}

std::optional<QByteArray> document(const QString &path)
{
    std::optional<QByteArray> bytes = RenderSupport::wholeFile(path, kMaxSvgBytes);
    if (!bytes)
        return std::nullopt;
    // The inflated drawing is held to the same bound as the file.
    if (bytes->startsWith("\x1f\x8b"))
        bytes = gunzipped(*bytes, kMaxSvgBytes);
    if (!bytes)
        return std::nullopt;
    return SvgContent::selfContained(*bytes);
}

} // namespace

bool SvgContent::isCompressedDrawing(const QString &path)
{
    // Only the first 16 KiB are read and at most 4096 inflated bytes examined, so even a large
    // file costs little to test.
    const std::optional<QByteArray> head = RenderSupport::filePrefix(path, 16 << 10);
    if (!head || !head->startsWith("\x1f\x8b"))
        return false;
    const std::optional<QByteArray> inflated = gunzipped(*head, 4096, true);
    return inflated && QMimeDatabase().mimeTypeForData(*inflated).inherits(QStringLiteral("image/svg+xml"));
}

QStringList SvgContent::contentTypes()
{
    return {QStringLiteral("image/svg+xml"), QStringLiteral("image/svg+xml-compressed")};
}

std::optional<QByteArray> SvgContent::selfContained(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // What the reader's own copy does, with every outside reference left out.
            writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
            for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations())
                writer.writeNamespace(declaration.namespaceUri().toString(), declaration.prefix().toString());
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                if (attribute.name() != QLatin1String("href") || isInternal(attribute.value().trimmed()))
                    writer.writeAttribute(attribute);
            break;
        }
        // A style sheet instruction names a file; the document type may declare outside entities.
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            break;
        // A token the reader cannot make sense of rejects the whole document.
        case QXmlStreamReader::Invalid:
            return std::nullopt;
        default:
            // Text, comments, end elements and the like are copied unchanged.
            writer.writeCurrentToken(reader);
            break;
        }
    }
    // An error the reader found, such as a document that ends too soon, rejects it as well.
    if (reader.hasError())
        return std::nullopt;
    return out;
}

QImage SvgContent::render(const QString &path, QSize box)
{
    const std::optional<QByteArray> bytes = document(path);
    if (!bytes)
        return {};
    QSvgRenderer renderer(*bytes);
    if (!renderer.isValid())
        return {};
    // The drawing's stated size comes first, then its viewBox, then 1×1, so that fitted always has
    // a size to scale.
    QSizeF natural = renderer.defaultSize();
    if (natural.isEmpty())
        natural = renderer.viewBoxF().size();
    if (natural.isEmpty())
        natural = QSizeF(1, 1);
    // Enlarging lets a small drawing fill the box: 10×10 in a 200×200 box becomes 200×200.
    const QSize size = RenderSupport::fitted(natural, box, true);
    QImage image = RenderSupport::blank(size, Qt::transparent);
    // blank gives a null canvas past its bounds, and that comes back as a failure.
    if (image.isNull())
        return {};
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return image;
}

QImage SvgContent::thumbnail(const QString &path, int maxSize)
{
    // A square box bounds both sides by maxSize.
    return render(path, QSize(maxSize, maxSize));
}

} // namespace tessaly
