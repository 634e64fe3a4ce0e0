/*
 * Builds byte images of PDFs and gzip streams for parser tests. pdf lays out numbered objects and
 * adds a cross-reference table of their byte offsets and a trailer naming object 1 as root.
 * pdfOfManyPaths and pdfWithALoop pass their objects to pdf, the first with a content stream
 * compressed by flateStream. gzip compresses its input in pieces through zlib, so the uncompressed
 * data never exists whole.
 */
#include "support/HostileFiles.h"

#include <QList>

#include <zlib.h>

namespace tessaly::test {

namespace {

QByteArray flateStream(const QByteArray &content)
{
    // qCompress puts a four-byte big-endian length before its zlib stream; FlateDecode expects the
    // bare zlib stream.
    const QByteArray compressed = qCompress(content, 9).mid(4); // without Qt's length prefix
    return "<< /Length " + QByteArray::number(compressed.size()) + " /Filter /FlateDecode >>\nstream\n" +
           compressed + "\nendstream";
}

} // namespace

QByteArray HostileFiles::pdf(const QList<QByteArray> &objects)
{
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object's text, so it points at its "N 0 obj" line; the
        // first object sits at 9, the length of the header line.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // Entry 0 heads the free list, so the count is objects plus one; every entry is 20 bytes, as
    // the ten-digit offsets below keep it.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray HostileFiles::pdfOfManyPaths(int paths)
{
    QByteArray content;
    content.reserve(paths * 20);
    // The modulo keeps each start point within the page's 792-point height: path 800 starts at y
    // 8.
    for (int i = 0; i < paths; ++i)
        content += "0 " + QByteArray::number(i % 792) + " m 612 792 l S\n";
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                flateStream(content)});
}

QByteArray HostileFiles::pdfWithALoop()
{
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R 2 0 R] /Count 3 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 2 0 R >>",
                "<< /Length 99999 /Filter [/FlateDecode /LZWDecode /FlateDecode] >>\nstream\n"
                "x\x9c\xff\xff\xff\xff broken\nendstream"});
}

QByteArray HostileFiles::gzip(const QByteArray &head, qint64 blanks, const QByteArray &tail)
{
    z_stream stream{};
    // Window bits of 16 plus MAX_WBITS make zlib write a gzip header and trailer in place of
    // zlib's own.
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    char buffer[1 << 16];
    const QByteArray spaces(1 << 20, ' ');
    const auto feed = [&](const QByteArray &bytes, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
        stream.avail_in = uInt(bytes.size());
        // A buffer filled to the end may mean deflate holds more output, so the loop repeats until
        // a call leaves room; with Z_FINISH this drains the stream's end.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    // The blanks go in slices of the 1 MiB block of spaces: 2.5 MiB of blanks feed 1 MiB, 1 MiB,
    // then 0.5 MiB.
    for (qint64 left = blanks; left > 0; left -= spaces.size())
        feed(spaces.left(qsizetype(std::min<qint64>(left, spaces.size()))), Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

} // namespace tessaly::test
