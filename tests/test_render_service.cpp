// The helper program that draws untrusted content: hostile files of every kind end in a failure within
// the time limit, never in a hang, a crash or a file read outside the body; cancellation and the end of
// the application stop it; what it hands back is checked.
#include "platform/RenderProtocol.h"
#include "platform/RenderService.h"
#include "platform/SanitizerBuild.h"
#include "support/HelperProcesses.h"
#include "support/HostileFiles.h"
#include "cachewriter/MediaFiles.h"
#include "support/TestFiles.h"
#include "cachewriter/WebKitRecordBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;
using Task = RenderRequest::Task;

namespace {

// Short enough for a test, long enough for the helper to start and draw what is sound.
constexpr int kTimeLimitMs = 2000;
// What a test waits beyond a time limit: starting and stopping the helper.
constexpr qint64 kSlackMs = 1500;

// A GIF canvas with frames frames of one pixel each.
QByteArray gifOfFrames(int side, int frames)
{
    // The side is written twice, low byte first, as canvas width and height, so it must fit in 16
    // bits: 4000 becomes 0xA0 0x0F.
    QByteArray gif("GIF89a", 6);
    gif += char(side & 0xff);
    gif += char(side >> 8);
    gif += char(side & 0xff);
    gif += char(side >> 8);
    gif += QByteArray::fromHex("800000"
                               "000000"
                               "ffffff"); // two global colours: black, white
    gif += QByteArray::fromHex("21ff0b") + "NETSCAPE2.0" +
           QByteArray::fromHex("03010000"
                               "00");
    // Every frame appends the same 23 bytes, so gifOfFrames(4000, 20000) is 38 + 20000 × 23 + 1 =
    // 460039 bytes while declaring a 4000 × 4000 canvas.
    for (int i = 0; i < frames; ++i)
        gif += QByteArray::fromHex("21f904000a0000"
                                   "00"
                                   "2c0000000001000100"
                                   "00"
                                   "02024401"
                                   "00");
    return gif + ';';
}

// A progressive JPEG whose header declares side × side pixels.
QByteArray progressiveJpeg(int side)
{
    // A real 16 × 16 image is written with progressive scans so the ffc2 marker exists; only its
    // header is enlarged afterwards, the pixel data stays 16 × 16.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(solid({16, 16}, Qt::blue)));
    const qsizetype frame = bytes.indexOf(QByteArray::fromHex("ffc2"));
    EXPECT_GT(frame, 0) << "the writer made no progressive frame";
    // The four bytes starting five past the marker become side twice, high byte first: 30000 gives
    // 0x75 0x30 0x75 0x30.
    const char sides[4] = {char(side >> 8), char(side & 0xff), char(side >> 8), char(side & 0xff)};
    bytes.replace(frame + 5, 4, QByteArray(sides, 4));
    return bytes;
}

QByteArray nested(const QByteArray &open, const QByteArray &close, int levels)
{
    // The word deep sits between levels copies of open and levels copies of close, so three levels
    // of <b> give <b><b><b>deep</b></b></b>.
    return "<html><body>" + open.repeated(levels) + "deep" + close.repeated(levels) + "</body></html>";
}

// Whether any pixel is clearly red.
bool hasRed(const QImage &image)
{
    // The scan stops at the first matching pixel; a null image has none and gives false.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && c.red() > 180 && c.green() < 80 && c.blue() < 80)
                return true;
        }
    return false;
}

// Tells whether a file was opened since it was watched (inotify sees every open, also a failed read).
class OpenWatch {
public:
    // The descriptor is non-blocking, so opened() returns at once when nothing happened; only
    // opens after construction are seen.
    explicit OpenWatch(const QString &path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS), 0);
    }
    ~OpenWatch() { ::close(fd_); }
    // Copying is deleted because each object owns its descriptor and closes it on destruction.
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool opened() const
    {
        char events[4096];
        // read() returns -1 with no event queued and the byte count otherwise; each call drains up
        // to 4096 bytes of events, so a later call reports only opens made since.
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

class RenderServiceTest : public ::testing::Test {
protected:
    // Parent folders are made first, so names such as outside/red.png land in subfolders of the
    // test's temporary folder.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(WebKitCacheWriter::writeFile(path, bytes));
        return path;
    }

    // Renders and checks that the caller got its answer within the time limit.
    RenderResult timed(RenderRequest request, const RenderService::Cancelled &cancelled = {})
    {
        QElapsedTimer clock;
        clock.start();
        RenderResult result = RenderService::render(request, cancelled);
        // The bound is the request's own limit plus kSlackMs, so a request without an explicit
        // limit is measured against its default.
        EXPECT_LT(clock.elapsed(), request.timeLimitMs + kSlackMs) << request.path.toStdString();
        return result;
    }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(RenderServiceTest, TheHelperIsFoundAndSoundContentOfEveryTaskIsDrawn)
{
    ASSERT_FALSE(RenderService::helperPath().isEmpty());
    const QString letter = write(QStringLiteral("letter.pdf"), MediaFiles::pdfPages(3));
    // The three-page PDF must report three pages of 612 × 792 and, for this task, no image.
    const RenderResult info = timed({Task::PdfInfo, letter, QSize()});
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.pageCount, 3);
    EXPECT_EQ(info.pageSizes, QList<QSizeF>(3, QSizeF(612, 792)));
    EXPECT_TRUE(info.image.isNull());

    // The page is counted, but the table points past the end for it: no size can be read.
    QByteArray damaged =
        HostileFiles::pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
    // The table entry for object 3, its offset as ten zero-padded digits followed by " 00000 n",
    // is swapped for an offset far beyond the file's end.
    damaged.replace(QByteArray::number(damaged.indexOf("3 0 obj")).rightJustified(10, '0') + " 00000 n",
                    "0080000115 00000 n");
    const RenderResult unsized =
        timed({Task::PdfInfo, write(QStringLiteral("unsized.pdf"), damaged), QSize()});
    ASSERT_TRUE(unsized.ok);
    // The unreadable page still counts, with a size of 0 × 0 rather than a failure of the whole
    // request.
    EXPECT_EQ(unsized.pageSizes, QList<QSizeF>{QSizeF(0, 0)});

    // Pages count from 0: page 2 is the third and last, and 306 × 396 is exactly half of 612 ×
    // 792.
    const RenderResult page = timed({Task::PdfPage, letter, QSize(306, 396), 2});
    ASSERT_TRUE(page.ok);
    EXPECT_EQ(page.image.size(), QSize(306, 396));
    EXPECT_FALSE(timed({Task::PdfPage, letter, QSize(306, 396), 3}).ok) << "past the last page";

    const RenderResult svg =
        timed({Task::Svg,
               write(QStringLiteral("box.svgz"),
                     HostileFiles::gzip(
                         "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'><rect width='100' "
                         "height='50' fill='#ff0000'/>",
                         10, "</svg>")),
               QSize(200, 200)});
    ASSERT_TRUE(svg.ok) << "a compressed drawing is drawn";
    // The 100 × 50 drawing is scaled by 2 to fit the 200 × 200 box, keeping its proportions: 200 ×
    // 100.
    EXPECT_EQ(svg.image.size(), QSize(200, 100));
    EXPECT_TRUE(hasRed(svg.image));

    const RenderResult html = timed(
        {Task::Html,
         write(QStringLiteral("page.html"),
               nested("<table border=1><tr><td>", "</td></tr></table>", 4).replace("deep", "<b>Hello</b>")),
         QSize(300, 2000)});
    ASSERT_TRUE(html.ok);
    EXPECT_EQ(html.image.width(), 300);
    // The width is the one asked for but the height must stay below 2000, so the image follows the
    // content rather than filling the box.
    EXPECT_LT(html.image.height(), 2000);

    const RenderResult picture = timed(
        {Task::Picture, write(QStringLiteral("wide.png"), MediaFiles::picture("PNG", {400, 100}, Qt::red)),
         QSize(100, 100)});
    ASSERT_TRUE(picture.ok);
    // A 400 × 100 picture fits 100 × 100 at a scale of 0.25, giving 100 × 25, while pageSize still
    // reports the source size.
    EXPECT_EQ(picture.image.size(), QSize(100, 25));
    EXPECT_EQ(picture.pageSize, QSizeF(400, 100));

    const QByteArray font = MediaFiles::systemFont();
    // Without a system font the font sample goes unchecked.
    if (!font.isEmpty()) {
        const RenderResult sample =
            timed({Task::FontSample, write(QStringLiteral("f.ttf"), font), QSize(400, 300)});
        ASSERT_TRUE(sample.ok);
        EXPECT_EQ(sample.text, QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(sample.image.size(), QSize(400, 300));
    }
}

TEST_F(RenderServiceTest, DocumentsThatKeepTheParserBusyAreStoppedAtTheTimeLimit)
{
    const QString loop = write(QStringLiteral("loop.pdf"), HostileFiles::pdfWithALoop());
    const QString paths = write(QStringLiteral("paths.pdf"), HostileFiles::pdfOfManyPaths(1000000));
    // Each request names kTimeLimitMs, so timed() fails any answer arriving after 2000 + 1500 =
    // 3500 ms.
    for (const RenderRequest &request : {
             RenderRequest{Task::Thumbnail, loop, QSize(64, 64), 0, kTimeLimitMs},
             RenderRequest{Task::PdfPage, loop, QSize(612, 792), 0, kTimeLimitMs},
             RenderRequest{Task::PdfInfo, loop, QSize(), 0, kTimeLimitMs},
             RenderRequest{Task::Thumbnail, paths, QSize(64, 64), 0, kTimeLimitMs},
             RenderRequest{Task::PdfPage, paths, QSize(612, 792), 0, kTimeLimitMs},
         }) {
        SCOPED_TRACE(request.path.toStdString());
        // The loop keeps the parser busy for ever, the paths for minutes.
        EXPECT_FALSE(timed(request).ok);
    }
}

TEST_F(RenderServiceTest, CancellingOrTheApplicationsEndStopsTheHelperWhichRunsUnderLimits)
{
    const QString paths = write(QStringLiteral("paths.pdf"), HostileFiles::pdfOfManyPaths(1000000));
    // The fifth field gives this request a minute, so only the cancel callback or killAll can end
    // it within the waits below.
    const RenderRequest slow{Task::PdfPage, paths, QSize(612, 792), 0, 60000};

    QString limits;
    QElapsedTimer clock;
    clock.start();
    // The callback keeps asking for the helper's limits until one call returns them, and asks for
    // cancellation once 500 ms have passed.
    EXPECT_FALSE(RenderService::render(slow, [&] {
                     if (limits.isEmpty())
                         limits = runningHelperLimits();
                     return clock.elapsed() > 500;
                 }).ok);
    EXPECT_LT(clock.elapsed(), 500 + kSlackMs);
    // Builds with shadow memory leave the address space unlimited; other builds cap both columns
    // at 2147483648 bytes, 2 GiB.
    const QString addressSpace = kShadowMemoryBuild ? QStringLiteral("unlimited +unlimited")
                                                    : QStringLiteral("2147483648 +2147483648");
    EXPECT_TRUE(limits.contains(QRegularExpression(QStringLiteral("Max address space +") + addressSpace)))
        << limits.toStdString();
    EXPECT_TRUE(limits.contains(QRegularExpression(QStringLiteral("Max core file size +0 +0"))));
    // The CPU limits of 61 and 62 seconds sit just above the request's 60000 ms.
    EXPECT_TRUE(limits.contains(QRegularExpression(QStringLiteral("Max cpu time +61 +62"))));
    EXPECT_TRUE(runningHelperLimits().isEmpty()) << "the stopped helper is gone";

    // The end comes as soon as the helper exists: while render() may still be starting it. Looked
    // for without a pause, so that the call lands in that moment as often as it can.
    std::atomic<bool> done = false, givenUp = false;
    RenderResult result;
    std::thread worker([&] {
        result = RenderService::render(slow, [&givenUp] { return givenUp.load(); });
        done = true;
    });
    // The main thread spins without sleeping until the helper's limits can be read, or until
    // render has already returned.
    while (runningHelperLimits().isEmpty() && !done)
        std::this_thread::yield();
    clock.restart();
    RenderService::killAll();
    // The worker gets kSlackMs after killAll to return; done stays false if the helper survived.
    while (!done && clock.elapsed() < kSlackMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done) << "the helper outlived killAll()";
    givenUp = true; // a hang guard: a missed helper would otherwise run its full minute
    worker.join();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(runningHelperLimits().isEmpty());

    // Only what ran at the call is stopped: a helper started afterwards draws.
    EXPECT_TRUE(
        timed({Task::Picture, write(QStringLiteral("after.png"), MediaFiles::picture("PNG", {8, 8}, Qt::red)),
               QSize(8, 8)})
            .ok);
}

TEST_F(RenderServiceTest, SizeBombsAreRefusedBeforeTheyAreDecoded)
{
    // Zeros past a GIF header, two GiB of them, taking no room on disk.
    const QString hole = write(QStringLiteral("hole.gif"), QByteArray::fromHex("474946383961"
                                                                               "6400640000"
                                                                               "0000"));
    // qint64(2) << 30 is 2147483648; the shift is done in 64 bits because 2 << 30 overflows a
    // 32-bit int.
    ASSERT_EQ(::truncate(QFile::encodeName(hole).constData(), qint64(2) << 30), 0);
    const QString svgz =
        write(QStringLiteral("bomb.svgz"),
              HostileFiles::gzip("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>",
                                 qint64(1) << 30, "</svg>"));
    EXPECT_LT(QFileInfo(svgz).size(), 2 << 20);
    const QString jpeg = write(QStringLiteral("huge.jpg"), progressiveJpeg(30000));
    // Each bomb is tried both as a full picture or drawing and as a thumbnail, so both paths must
    // refuse it.
    for (const RenderRequest &request : {
             RenderRequest{Task::Picture, hole, QSize(800, 800)},
             RenderRequest{Task::Thumbnail, hole, QSize(64, 64)},
             RenderRequest{Task::Svg, svgz, QSize(800, 800)},
             RenderRequest{Task::Thumbnail, svgz, QSize(64, 64)},
             RenderRequest{Task::Picture, jpeg, QSize(800, 800)},
             RenderRequest{Task::Thumbnail, jpeg, QSize(64, 64)},
         }) {
        SCOPED_TRACE(request.path.toStdString());
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(RenderService::render(request).ok);
        // Refused, not stopped at the time limit.
        EXPECT_LT(clock.elapsed(), request.timeLimitMs / 2);
    }
}

TEST_F(RenderServiceTest, AnAnimationPastTheBoundsIsItsFirstFrame)
{
    const RenderResult many =
        timed({Task::Picture, write(QStringLiteral("many.gif"), gifOfFrames(4000, 20000)), QSize(400, 400)});
    ASSERT_TRUE(many.ok);
    // With 20000 frames on a 4000 × 4000 canvas only one page is reported, and the image is scaled
    // down to the 400 × 400 box.
    EXPECT_EQ(many.pageCount, 1);
    EXPECT_EQ(many.image.size(), QSize(400, 400));
    EXPECT_EQ(many.pageSize, QSizeF(4000, 4000));

    const QString small = write(QStringLiteral("small.gif"), gifOfFrames(8, 3));
    const RenderResult first = timed({Task::Picture, small, QSize(400, 400)});
    ASSERT_TRUE(first.ok);
    // Within the bounds all three frames count as pages, numbered 0 to 2, so frame 3 fails.
    EXPECT_EQ(first.pageCount, 3);
    EXPECT_TRUE(timed({Task::Picture, small, QSize(400, 400), 2}).ok);
    EXPECT_FALSE(timed({Task::Picture, small, QSize(400, 400), 3}).ok);
}

TEST_F(RenderServiceTest, DeeplyNestedPagesAreRefusedBeforeLayout)
{
    // Each case must fail within 3000 ms; tables20 is refused although the first test draws four
    // nested tables, so the refused depth for tables lies between those two.
    const struct {
        const char *name;
        QByteArray page;
    } cases[] = {
        {"tables20.html", nested("<table><tr><td>", "</td></tr></table>", 20)},
        {"tables3000.html", nested("<table><tr><td>", "</td></tr></table>", 3000)},
        {"lists25000.html", nested("<ul><li>", "</li></ul>", 25000)},
        {"unclosed.html", QByteArray("<html><body>") + QByteArray("<table><tr><td>").repeated(40)},
        // No table in the markup: each cell after a closed row opens one inside the last cell.
        {"implied.html", QByteArray("<td>cell</td></tr>").repeated(20)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(
            RenderService::render({Task::Html, write(QString::fromLatin1(c.name), c.page), QSize(600, 4000)})
                .ok);
        EXPECT_LT(clock.elapsed(), 3000);
    }
}

TEST_F(RenderServiceTest, PagesAndDrawingsShowOnlyTheirOwnBytes)
{
    const QString red =
        write(QStringLiteral("outside/red.png"), MediaFiles::picture("PNG", {50, 50}, Qt::red));
    const QString style = write(QStringLiteral("outside/style.css"), "body { background-color: #ff0000 }");
    const QByteArray redPath = QFile::encodeName(red);
    const QByteArray stylePath = QFile::encodeName(style);
    // The page reaches the red picture and stylesheet through file URLs, bare absolute paths, a
    // path relative to its folder, a CSS background and an @import, so every route must be blocked
    // for no red to appear.
    const QByteArray html = "<html><head><link rel='stylesheet' href='file://" + stylePath +
                            "'><style>@import url(" + stylePath +
                            ");</style></head><body background='file://" + redPath + "'><img src='file://" +
                            redPath + "' width=50 height=50><img src='" + redPath +
                            "'><img src='../outside/red.png'><div style='background-image: url(" + redPath +
                            ")'>text</div></body></html>";
    // The drawing tries the same through an xml-stylesheet instruction, xlink:href, plain href and
    // a relative path; its blue square is the only thing of its own to draw.
    const QByteArray svg = "<?xml version='1.0'?><?xml-stylesheet href='file://" + stylePath +
                           "' type='text/css'?><svg xmlns='http://www.w3.org/2000/svg' "
                           "xmlns:xlink='http://www.w3.org/1999/xlink' width='100' height='100'>"
                           "<image xlink:href='file://" +
                           redPath + "' width='100' height='100'/><image xlink:href='" + redPath +
                           "' width='100' height='100'/><image href='" + redPath +
                           "' width='100' height='100'/><image xlink:href='../outside/red.png' width='100' "
                           "height='100'/><rect width='10' height='10' fill='#0000ff'/></svg>";
    const QString page = write(QStringLiteral("pages/page.html"), html);
    const QString drawing = write(QStringLiteral("pages/drawing.svg"), svg);
    // The watches start after every file is written, so the writes above are not seen as opens.
    const OpenWatch pictureWatch(red);
    const OpenWatch styleWatch(style);
    for (const RenderRequest &request : {
             RenderRequest{Task::Html, page, QSize(400, 400)},
             RenderRequest{Task::Thumbnail, page, QSize(64, 64)},
             RenderRequest{Task::Svg, drawing, QSize(100, 100)},
             RenderRequest{Task::Thumbnail, drawing, QSize(64, 64)},
         }) {
        SCOPED_TRACE(request.path.toStdString());
        const RenderResult result = timed(request);
        ASSERT_TRUE(result.ok);
        EXPECT_FALSE(hasRed(result.image));
    }
    EXPECT_FALSE(pictureWatch.opened());
    EXPECT_FALSE(styleWatch.opened());
    // The watch does see an open.
    EXPECT_FALSE(fileContents(red).isEmpty());
    EXPECT_TRUE(pictureWatch.opened());
}

TEST(RenderProtocolTest, OnlyWhatFitsTheRequestIsAccepted)
{
    const RenderRequest request{Task::Picture, QStringLiteral("/body"), QSize(100, 50)};
    RenderResult result;
    result.ok = true;
    // A 100 × 40 image fits the 100 × 50 box asked for, so decoding the encoded result must accept
    // it and return it unchanged.
    result.image = solid({100, 40}, Qt::green).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    result.pageCount = 1;
    result.pageSize = QSizeF(1000, 400);
    const QByteArray good = RenderProtocol::encode(result);
    const RenderResult back = RenderProtocol::decode(good, request);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.image, result.image);
    EXPECT_EQ(back.pageSize, result.pageSize);

    // The header is the text up to the first newline; the bytes after it are reused as pixels by
    // the hand-written cases.
    const qsizetype headerEnd = good.indexOf('\n');
    const QByteArray pixels = good.mid(headerEnd + 1);
    // Each case breaks one rule: output of the wrong length, a picture wider than a 99-pixel box,
    // no picture, another version number, a negative or huge size, a page width that is not a
    // number, more page sizes than pages, a PDF with no pages; good.mid(16) drops the 16
    // characters of "tessaly-render 1", so the rest follows version 2.
    const struct {
        const char *name;
        QByteArray output;
        RenderRequest request;
    } cases[] = {
        {"empty", {}, request},
        {"cut short", good.chopped(1), request},
        {"one byte more", good + 'x', request},
        {"larger than asked", good, RenderRequest{Task::Picture, QStringLiteral("/body"), QSize(99, 50)}},
        {"no picture", "tessaly-render 1 0 0 0 1 0 0 0\n", request},
        {"other magic", "tessaly-render 2" + good.mid(16), request},
        {"negative", "tessaly-render 1 -100 40 0 1 1000 400 0\n" + pixels, request},
        {"huge", "tessaly-render 1 100000 100000 0 1 0 0 0\n", request},
        {"not a number", "tessaly-render 1 100 40 0 1 nan 400 0\n" + pixels, request},
        {"more sizes than pages", "tessaly-render 1 100 40 0 1 1000 400 2\n" + pixels + QByteArray(32, '\0'),
         request},
        {"no pages", "tessaly-render 1 0 0 0 0 0 0 0\n",
         RenderRequest{Task::PdfInfo, QStringLiteral("/body"), QSize()}},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(RenderProtocol::decode(c.output, c.request).ok) << c.name;

    // arguments and request turn a request into an argument list and back; a relative path, an
    // unknown task name and a size of 99999 are each refused.
    EXPECT_EQ(RenderProtocol::request(RenderProtocol::arguments(request))->size, request.size);
    EXPECT_FALSE(RenderProtocol::request({"picture", "10", "10", "0", "relative/path"}));
    EXPECT_FALSE(RenderProtocol::request({"draw", "10", "10", "0", "/body"}));
    EXPECT_FALSE(RenderProtocol::request({"picture", "99999", "10", "0", "/body"}));
}
