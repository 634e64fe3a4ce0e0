// Writes a sample Safari cache into a folder laid out as a home folder, so that the application can
// be tried and looked at without a Mac's cache: a few hundred resources of every kind the type
// filter knows, spread over the last weeks.
//
//   tessaly-sample-cache HOME [COUNT]

#include "cache/Util.h"
#include "cachewriter/CacheDbBuilder.h"
#include "cachewriter/MediaFiles.h"
#include "cachewriter/WebKitRecordBuilder.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

using tessaly::cachewriter::CacheDbBuilder;
using tessaly::cachewriter::CacheDbEntry;
using tessaly::cachewriter::CacheDbLayout;
using tessaly::cachewriter::WebKitCacheWriter;
using tessaly::cachewriter::WebKitRecordBuilder;

namespace {

// One kind of resource the sample writes: its MIME type, the file extension and URL folder it
// gets, and its weight in the random pick. A row with an empty folder puts its URLs straight under
// the host.
struct Kind {
    const char *type;
    const char *extension;
    const char *folder;
    int weight;
};

// Roughly the mix a browser's cache holds: mostly images and scripts.
const Kind kinds[] = {
    {"image/png", "png", "img", 14},
    {"image/jpeg", "jpg", "images", 14},
    {"image/gif", "gif", "img", 4},
    {"image/svg+xml", "svg", "icons", 5},
    {"image/webp", "webp", "media", 4},
    {"application/javascript", "js", "static/js", 18},
    {"text/css", "css", "static/css", 10},
    {"text/html", "html", "", 6},
    {"application/json", "json", "api", 6},
    {"font/woff2", "woff2", "fonts", 4},
    {"application/x-font-ttf", "ttf", "fonts", 1},
    {"application/pdf", "pdf", "docs", 1},
    {"audio/mpeg", "mp3", "audio", 1},
    {"video/mp4", "mp4", "video", 1},
};

// Each URL takes one host and one stem from these two tables, drawn independently of each other
// and of the kind.
const char *const hosts[] = {
    "www.example.com",    "cdn.example.net",     "static.news-site.org", "images.shop.example",
    "fonts.example.org",  "api.weather.example", "media.videos.example", "assets.blog.example",
    "www.wikipedia.test", "cdn.jsdelivr.test",
};

const char *const stems[] = {
    "logo",     "hero",          "banner",      "avatar",        "thumbnail",
    "app",      "vendor",        "main",        "bundle",        "analytics",
    "style",    "theme",         "print",       "index",         "article",
    "forecast", "inter-regular", "roboto-bold", "manual",        "podcast-episode",
    "trailer",  "icon-search",   "icon-menu",   "product-photo", "background",
};

// Paints a picture between 80 and 639 pixels wide and 60 and 479 high, with a diagonal gradient
// around a random hue at value 200, and writes the index in its centre. The picture is then
// encoded in the given format. GIF goes through MediaFiles::gif. The other formats go through
// QImage's writers, which leave the bytes empty when no writer for the format is present.
QByteArray imageBody(const char *format, QRandomGenerator &random, int index)
{
    const int width = 80 + int(random.bounded(560)), height = 60 + int(random.bounded(420));
    QImage image(width, height, QImage::Format_RGB32);
    const QColor base = QColor::fromHsv(int(random.bounded(360)), 120 + int(random.bounded(100)), 200);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, base.lighter(130));
    gradient.setColorAt(1, base.darker(160));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("#%1").arg(index));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // GIF is not written by QImage, so the buffer opened above stays unused in that case.
    if (QByteArray(format) == "gif")
        return tessaly::cachewriter::MediaFiles::gif(image);
    image.save(&buffer, format);
    return bytes;
}

// A 64 by 64 drawing of one circle with a radius of 12 to 29, in a random hue at 70% saturation
// and 50% lightness.
QByteArray svgBody(QRandomGenerator &random)
{
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><circle cx=\"32\" "
               "cy=\"32\" r=\"%1\" fill=\"hsl(%2,70%,50%)\"/></svg>")
        .arg(12 + random.bounded(18))
        .arg(random.bounded(360))
        .toUtf8();
}

// Repeats the line template the given number of times. Every %1 in it gets the line's index from
// 0, so the JavaScript template gives "function f0(a,b)…" up to f(lines-1), each line ended by a
// newline.
QByteArray textBody(const QString &line, int lines)
{
    QByteArray bytes;
    for (int i = 0; i < lines; ++i)
        bytes += line.arg(i).toUtf8() + '\n';
    return bytes;
}

QByteArray pdfBody()
{
    // One page with one line of text; the offsets table is not checked by readers that matter here.
    return QByteArrayLiteral(
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
        "/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
        "4 0 obj<</Length 52>>stream\nBT /F1 24 Tf 72 700 Td (Sample manual) Tj ET\n"
        "endstream endobj\n5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\n"
        "trailer<</Root 1 0 R>>\n%%EOF\n");
}

// Uses a real font file from the system font folder when it can be read. Otherwise it gives 20000
// to 59999 random bytes under the font's type.
QByteArray fontBody(QRandomGenerator &random)
{
    QFile font(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    if (font.open(QIODevice::ReadOnly))
        return font.readAll();
    QByteArray bytes(20000 + int(random.bounded(40000)), '\0');
    // fillRange writes whole 32-bit words, so for a size that is not a multiple of 4 the last one
    // to three bytes stay zero.
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

QByteArray opaqueBody(QRandomGenerator &random, int minimum, int spread)
{
    // Rounding the size down to a multiple of 4 lets fillRange's 32-bit words cover every byte.
    QByteArray bytes((minimum + int(random.bounded(spread))) & ~3, '\0');
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

// Chooses the body by the kind's MIME type. The test for "font" matches both "font/woff2" and
// "application/x-font-ttf". A type none of the tests match gets between 1000000 and 5999999 random
// bytes.
QByteArray bodyFor(const Kind &kind, QRandomGenerator &random, int index)
{
    const QByteArray type(kind.type);
    if (type == "image/png" || type == "image/jpeg" || type == "image/gif" || type == "image/webp")
        return imageBody(kind.extension, random, index);
    if (type == "image/svg+xml")
        return svgBody(random);
    if (type == "application/javascript")
        return textBody(QStringLiteral("function f%1(a,b){return a.map(x=>x*b+%1);}"),
                        50 + int(random.bounded(4000)));
    if (type == "text/css")
        return textBody(QStringLiteral(".c%1{margin:%1px;padding:4px;color:#333}"),
                        20 + int(random.bounded(1500)));
    if (type == "text/html")
        return textBody(QStringLiteral("<p>Paragraph %1 of the sample page.</p>"),
                        30 + int(random.bounded(600)));
    if (type == "application/json")
        return textBody(QStringLiteral("{\"id\":%1,\"temp\":21.5,\"wind\":\"NW\"}"),
                        1 + int(random.bounded(200)));
    if (type.contains("font"))
        return fontBody(random);
    if (type == "application/pdf")
        return pdfBody();
    if (type.startsWith("audio/")) // a tone of a few seconds
        return tessaly::cachewriter::MediaFiles::wav(2000 + int(random.bounded(4000)));
    if (type.startsWith("video/")) // a short film of the sample picture, one frame a tenth of a second
        return tessaly::cachewriter::MediaFiles::motionJpegAvi(
            QImage::fromData(imageBody("png", random, index)), 30);
    return opaqueBody(random, 1000000, 5000000);
}

// Weighted pick. It draws a number below the sum of the weights (89 with the table above), then
// walks the table subtracting each weight until the draw falls inside one. A draw of 30 passes PNG
// (14 left: 16) and JPEG (2 left), and lands on GIF.
const Kind &pickKind(QRandomGenerator &random)
{
    int total = 0;
    for (const Kind &kind : kinds)
        total += kind.weight;
    int pick = int(random.bounded(total));
    for (const Kind &kind : kinds) {
        if (pick < kind.weight)
            return kind;
        pick -= kind.weight;
    }
    return kinds[0];
}

CacheDbEntry makeEntry(const Kind &kind, QRandomGenerator &random, int index, const QDateTime &now)
{
    const QString host = QString::fromLatin1(hosts[random.bounded(int(std::size(hosts)))]);
    const QString stem = QString::fromLatin1(stems[random.bounded(int(std::size(stems)))]);
    const QString folder = QString::fromLatin1(kind.folder);
    QString url = QStringLiteral("https://%1/%2%3%4-%5.%6")
                      .arg(host, folder, folder.isEmpty() ? QString() : QStringLiteral("/"), stem)
                      .arg(index)
                      .arg(QString::fromLatin1(kind.extension));
    if (random.bounded(5) == 0)
        url += QStringLiteral("?v=%1").arg(random.bounded(100000));

    CacheDbEntry entry;
    entry.requestKey = url;
    // Newer resources are more common than old ones.
    const qint64 age = qint64(random.bounded(1.0) * random.bounded(1.0) * 40 * 24 * 3600);
    // This timestamp pattern is the one main parses back to date the WebKit record files.
    entry.timeStamp = now.addSecs(-age).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    entry.body = bodyFor(kind, random, index);
    entry.headers = {{QStringLiteral("Content-Type"), QString::fromLatin1(kind.type)},
                     {QStringLiteral("Content-Length"), QString::number(entry.body.size())}};
    // The browser keeps larger bodies as files of their own.
    if (entry.body.size() > 4096) {
        entry.isDataOnFS = true;
        // The side file's name is the index as 8 hex digits, then "-SAMPLE-", then a random 32-bit
        // number as 8 hex digits, all upper-cased. Index 26 gives "0000001A-SAMPLE-" followed by
        // eight hex digits.
        entry.fsCachedDataName = QStringLiteral("%1-SAMPLE-%2")
                                     .arg(index, 8, 16, QLatin1Char('0'))
                                     .arg(random.generate(), 8, 16, QLatin1Char('0'))
                                     .toUpper()
                                     .toLatin1();
    }
    return entry;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen is set only when the environment names no platform, so a platform chosen by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv); // text in the sample pictures needs fonts
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: tessaly-sample-cache HOME [COUNT]\n");
        return 2;
    }
    const QString cacheFolder = tessaly::Util::safariCachePathForHome(arguments.at(1));
    // A COUNT that does not parse as a number reads as 0, and then no resources are made. Without
    // COUNT, 300 are made.
    const int count = arguments.size() > 2 ? arguments.at(2).toInt() : 300;

    // A fixed seed makes every run draw the same random numbers. Only the timestamps, taken
    // relative to the current time, differ between runs.
    QRandomGenerator random(20240517);
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<CacheDbEntry> entries;
    // One of each kind first, so that every filter shows something.
    for (int index = 0; index < count; ++index) {
        // The first 14 indexes take the kinds in table order. With a COUNT below 14, only the
        // first COUNT kinds appear.
        const Kind &kind = index < int(std::size(kinds)) ? kinds[index] : pickKind(random);
        entries.push_back(makeEntry(kind, random, index, now));
    }

    // Every third resource goes to the WebKit cache, the rest to Cache.db.
    std::vector<CacheDbEntry> databaseEntries;
    WebKitCacheWriter webkit(cacheFolder);
    int records = 0;
    for (size_t index = 0; index < entries.size(); ++index) {
        const CacheDbEntry &entry = entries[index];
        // Index % 3 == 2 picks indexes 2, 5, 8 and so on. Of 300 resources, 100 become WebKit
        // records and 200 become rows of Cache.db.
        if (index % 3 != 2) {
            databaseEntries.push_back(entry);
            continue;
        }
        WebKitRecordBuilder record;
        record.setUrl(entry.requestKey);
        record.setMimeType(entry.headers.at(QStringLiteral("Content-Type")).toString());
        record.setBody(entry.body);
        WebKitCacheWriter::Options options;
        // Each record is partitioned by its URL's host. A body makeEntry marked isDataOnFS (over
        // 4096 bytes) is written as a side file, and any other body is written inline in the
        // record.
        options.partition = QUrl(entry.requestKey).host();
        options.body = entry.isDataOnFS ? WebKitCacheWriter::Body::Side : WebKitCacheWriter::Body::Inline;
        const WebKitCacheWriter::Written written = webkit.addRecord(record, options);
        // The listing dates a record by its file's modification time.
        QFile recordFile(written.recordPath);
        // A record file that cannot be opened keeps the time it was written.
        if (recordFile.open(QIODevice::ReadWrite))
            recordFile.setFileTime(
                QDateTime::fromString(entry.timeStamp, QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                QFileDevice::FileModificationTime);
        ++records;
    }

    // The database is written only after every WebKit record. If the builder failed to open, or it
    // added fewer entries than it was given, the program prints the builder's error and exits with
    // status 1. The WebKit records already written stay on disk.
    CacheDbBuilder database(cacheFolder, CacheDbLayout::ReceiverTableWithDataOnFS);
    if (!database.isValid() || database.addEntries(databaseEntries).size() != databaseEntries.size()) {
        std::fprintf(stderr, "could not write %s: %s\n", qPrintable(database.databasePath()),
                     qPrintable(database.errorString()));
        return 1;
    }
    std::printf("wrote %d entries to %s and %d records to %s\n", int(databaseEntries.size()),
                qPrintable(database.databasePath()), records, qPrintable(webkit.recordsPath()));
    return 0;
}
