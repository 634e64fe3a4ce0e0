/*
 * Builds small media files byte by byte, or through Qt's image and PDF writers where those are
 * enough, and returns each whole file as a QByteArray. The put helpers append integers in either
 * byte order. BitWriter packs GIF's variable-width codes, and chunk and list wrap data in RIFF
 * chunks that both the AVI and the WAV writer nest inside one another. The functions share no
 * state and can be called in any order.
 */
#include "cachewriter/MediaFiles.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>

namespace tessaly::cachewriter {

namespace {

void put16le(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff)).append(char(v >> 8));
}

void put32le(QByteArray &out, quint32 v)
{
    put16le(out, quint16(v & 0xffff));
    put16le(out, quint16(v >> 16));
}

void put16be(QByteArray &out, quint16 v)
{
    out.append(char(v >> 8)).append(char(v & 0xff));
}

void put32be(QByteArray &out, quint32 v)
{
    put16be(out, quint16(v >> 16));
    put16be(out, quint16(v & 0xffff));
}

quint32 get32be(const QByteArray &in, qsizetype at)
{
    return qFromBigEndian<quint32>(in.constData() + at);
}

// Least significant bit first, as GIF packs its codes.
class BitWriter {
public:
    // ORs the code in above the bits still pending, then moves out whole bytes; at 9-bit widths at
    // most 7 bits stay pending, so buffer_ never holds more than 16 bits.
    void write(quint32 code, int width)
    {
        buffer_ |= code << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes.append(char(buffer_ & 0xff));
            buffer_ >>= 8;
            bits_ -= 8;
        }
    }
    void flush()
    {
        // The last partial byte goes out with its unused high bits zero; the reset lets the writer
        // start a fresh stream.
        if (bits_ > 0)
            bytes.append(char(buffer_ & 0xff));
        buffer_ = 0;
        bits_ = 0;
    }
    QByteArray bytes;

private:
    quint32 buffer_ = 0;
    int bits_ = 0;
};

// A RIFF chunk: four-character id, little-endian size, data padded to an even length.
QByteArray chunk(const char *id, const QByteArray &data)
{
    QByteArray out(id, 4);
    put32le(out, quint32(data.size()));
    out += data;
    // RIFF keeps every chunk at an even offset; the pad byte is not counted in the size field.
    if (data.size() % 2)
        out.append('\0');
    return out;
}

QByteArray list(const char *type, const QByteArray &data)
{
    // A LIST chunk's data opens with its four-character type, so the type is counted in the LIST
    // size.
    return chunk("LIST", QByteArray(type, 4) + data);
}

} // namespace

QByteArray MediaFiles::picture(const char *format, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray MediaFiles::gif(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QByteArray out("GIF89a");
    put16le(out, quint16(image.width()));
    put16le(out, quint16(image.height()));
    out.append(char(0xF7)).append('\0').append('\0'); // a global table of 256 colours
    for (int i = 0; i < 256; ++i) {
        // Palette index i < 216 is the base-6 number r g b with i = r*36 + g*6 + b, each level
        // scaled by 51 (0..255); for example 215 gives 5,5,5, which is white. Indices 216..255 are
        // black filler.
        const int r = i < 216 ? i / 36 : 0, g = i < 216 ? i / 6 % 6 : 0, b = i < 216 ? i % 6 : 0;
        out.append(char(r * 51)).append(char(g * 51)).append(char(b * 51));
    }
    out.append(',');
    put16le(out, 0);
    put16le(out, 0);
    put16le(out, quint16(image.width()));
    put16le(out, quint16(image.height()));
    out.append('\0');
    out.append(char(8)); // minimum code size
    // Each pixel is one 9-bit code; a clear code before the table would need 10 bits keeps the
    // stream valid without any compression.
    BitWriter codes;
    // With minimum code size 8 the decoder adds a table entry for each code after a clear,
    // starting at 258, and would widen codes to 10 bits at 512; a clear every 250 codes keeps the
    // table well below that.
    int sinceClear = 0;
    codes.write(256, 9);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (++sinceClear == 250) {
                codes.write(256, 9);
                sinceClear = 1;
            }
            const QRgb rgb = image.pixel(x, y);
            // Each channel rounds to the nearest of six levels: red 200 gives (200 + 25) / 51 = 4,
            // which is 204. The index is built the same way as the palette above.
            codes.write(
                quint32((qRed(rgb) + 25) / 51 * 36 + (qGreen(rgb) + 25) / 51 * 6 + (qBlue(rgb) + 25) / 51),
                9);
        }
    codes.write(257, 9);
    codes.flush();
    // Image data goes out in sub-blocks of at most 255 bytes, each preceded by its length; the
    // zero-length block that follows ends the data and ';' ends the file.
    for (qsizetype at = 0; at < codes.bytes.size(); at += 255) {
        const QByteArray block = codes.bytes.mid(at, 255);
        out.append(char(block.size())).append(block);
    }
    out.append('\0').append(';');
    return out;
}

QByteArray MediaFiles::animatedGif()
{
    // A graphic control block (a tenth of a second), the image block, and its codes: clear, the
    // pixel's colour, end.
    const auto frame = [](char codes) {
        return QByteArray("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8) + QByteArray(",\0\0\0\0\x01\0\x01\0\0", 10) +
               QByteArray("\x02\x02", 2) + codes + QByteArray("\x01\x00", 2);
    };
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + QByteArray("\0\0\0\xFF\xFF\xFF", 6) +
           QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19) + frame('\x44') + frame('\x4C') +
           ';';
}

QByteArray MediaFiles::motionJpegAvi(const QImage &picture, int frames)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    const quint32 width = quint32(picture.width()), height = quint32(picture.height());

    QByteArray avih;
    // 100000 microseconds per frame gives ten frames a second; jpeg.size() + 8 makes room for one
    // frame chunk with its 8-byte header.
    for (const quint32 v : {100000u, 0u, 0u, 0x10u, quint32(frames), 0u, 1u, quint32(jpeg.size() + 8), width,
                            height, 0u, 0u, 0u, 0u})
        put32le(avih, v);
    QByteArray strh("vidsMJPG", 8);
    // Scale 1 and rate 10 give the same ten frames a second at stream level.
    for (const quint32 v :
         {0u, 0u, 0u, 1u, 10u, 0u, quint32(frames), quint32(jpeg.size() + 8), 0xFFFFFFFFu, 0u})
        put32le(strh, v);
    put16le(strh, 0);
    put16le(strh, 0);
    put16le(strh, quint16(width));
    put16le(strh, quint16(height));
    QByteArray strf;
    // A 40-byte bitmap header: size, width, height, one plane, 24 bits, MJPG compression, image
    // size, then four zero fields.
    put32le(strf, 40);
    put32le(strf, width);
    put32le(strf, height);
    put16le(strf, 1);
    put16le(strf, 24);
    strf += "MJPG";
    for (const quint32 v : {width * height * 3, 0u, 0u, 0u, 0u})
        put32le(strf, v);

    QByteArray movi, index;
    for (int frame = 0; frame < frames; ++frame) {
        index += "00dc";
        put32le(index, 0x10); // a key frame
        // idx1 offsets count from the "movi" type, hence the 4; movi.size() already holds the pad
        // byte after any odd-sized frame, so the offsets of later frames stay correct.
        put32le(index, quint32(4 + movi.size()));
        put32le(index, quint32(jpeg.size()));
        movi += chunk("00dc", jpeg);
    }
    const QByteArray body =
        list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf))) +
        list("movi", movi) + chunk("idx1", index);
    return chunk("RIFF", "AVI " + body);
}

QByteArray MediaFiles::wav(int milliseconds)
{
    const quint32 rate = 8000;
    QByteArray samples;
    // 8000 samples a second, so 100 ms gives 800 samples. The sign flips every 9 samples, a period
    // of 18, about 444 Hz. -6000 cast to quint16 keeps its two's-complement bits, so it reads back
    // as -6000.
    for (int i = 0; i < int(rate) * milliseconds / 1000; ++i)
        put16le(samples, quint16((i / 9) % 2 ? 6000 : -6000));
    QByteArray format;
    put16le(format, 1); // PCM
    put16le(format, 1); // one channel
    put32le(format, rate);
    // Byte rate is rate times 2 bytes per mono 16-bit sample, and the block alignment written next
    // is 2.
    put32le(format, rate * 2);
    put16le(format, 2);
    put16le(format, 16);
    return chunk("RIFF", "WAVE" + chunk("fmt ", format) + chunk("data", samples));
}

QByteArray MediaFiles::woff(const QByteArray &sfnt)
{
    // Twelve bytes is the sfnt header; numTables is the big-endian 16-bit value at offset 4.
    if (sfnt.size() < 12)
        return {};
    const int tables = qFromBigEndian<quint16>(sfnt.constData() + 4);
    // Each WOFF directory entry is 20 bytes (tag, offset, compressed length, original length,
    // checksum), and the WOFF header is 44 bytes.
    const qsizetype headerSize = 44, directorySize = 20 * tables;
    QByteArray directory, data;
    quint32 sfntSize = 12 + 16 * quint32(tables);
    for (int i = 0; i < tables; ++i) {
        const qsizetype record = 12 + 16 * i;
        // Each sfnt table record is 16 bytes: tag, checksum, offset, length.
        const quint32 offset = get32be(sfnt, record + 8), length = get32be(sfnt, record + 12);
        const QByteArray table = sfnt.mid(offset, length);
        QByteArray stored = qCompress(table).mid(4); // the zlib stream without Qt's length prefix
        // When zlib does not shrink a table it is stored raw; equal compressed and original
        // lengths tell a reader that it is uncompressed.
        if (stored.size() >= table.size())
            stored = table;
        directory += sfnt.mid(record, 4);
        put32be(directory, quint32(headerSize + directorySize + data.size()));
        put32be(directory, quint32(stored.size()));
        put32be(directory, length);
        put32be(directory, get32be(sfnt, record + 4));
        data += stored;
        while (data.size() % 4)
            data.append('\0');
        // The total sfnt size counts each table padded to four bytes: a length of 5 adds 8.
        sfntSize += (length + 3) & ~3u;
    }
    QByteArray out("wOFF");
    // The flavour is the sfnt's own version tag.
    out += sfnt.left(4);
    put32be(out, quint32(headerSize + directorySize + data.size()));
    put16be(out, quint16(tables));
    put16be(out, 0);
    put32be(out, sfntSize);
    put16be(out, 1);
    put16be(out, 0);
    // Metadata and private-data offsets and lengths, all zero because there are none.
    for (int i = 0; i < 5; ++i)
        put32be(out, 0);
    return out + directory + data;
}

QByteArray MediaFiles::pdfPages(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    // At 72 dots per inch painter units are points, so a Letter page is 612 by 792 and the
    // 600-wide text box fits across it.
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPixelSize(120);
    painter.setFont(font);
    for (int page = 1; page <= pages; ++page) {
        // The writer starts with one page, so only pages after the first need newPage().
        if (page > 1)
            writer.newPage();
        painter.fillRect(QRect(40, 40, 200, 200), Qt::blue);
        painter.drawText(QRect(0, 300, 600, 200), Qt::AlignCenter, QString::number(page));
    }
    // Ending the painter finishes the PDF into bytes; returning before this would give an
    // incomplete file.
    painter.end();
    return bytes;
}

QByteArray MediaFiles::systemFont()
{
    QFile font(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    return font.open(QIODevice::ReadOnly) ? font.readAll() : QByteArray();
}

} // namespace tessaly::cachewriter
