// Thumbnails of every kind of content drawn in-process, of content only a desktop thumbnailer
// draws, and of damaged content, which gives none.
#include "cachewriter/MediaFiles.h"
#include "cachewriter/WebKitRecordBuilder.h"
#include "platform/DesktopThumbnailers.h"
#include "platform/TemporaryFolder.h"
#include "platform/Thumbnailer.h"
#include "support/EventLoop.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

// The side of the square that thumbnails must fit in; pictures smaller than it keep their size.
constexpr int kMax = 64;

// How many pixels differ clearly from the colour: 0 for a blank picture of it.
int pixelsOtherThan(const QImage &image, QColor color)
{
    // Counts pixels whose summed red, green and blue distance from color exceeds 60. A white pixel
    // against red (204,0,0), for example, differs by 51+255+255 = 561 and counts.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) >
                60)
                ++count;
        }
    return count;
}

// Two colours match when their summed channel distance is under 40, which leaves room for lossy
// encoding and scaling to shift the centre pixel.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
}

class Thumbnails : public ::testing::Test {
protected:
    // Writes bytes under name in the test's own temporary folder and returns the path. A failed
    // write is recorded as a test failure, but the path is still returned.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(WebKitCacheWriter::writeFile(path, bytes));
        return path;
    }

    QTemporaryDir dir_;
};

} // namespace

// Each case fits its longer side to kMax and keeps the aspect: 300×150 becomes 64×32 and 600×1200
// becomes 32×64. Sizes under 64, such as 16×12, 40×20 and 32×32, stay as they are.
TEST_F(Thumbnails, PicturesOfEveryFormatFitTheSquareAndAreNeverEnlarged)
{
    const QColor red(204, 0, 0); // one of the GIF palette's colours
    const struct {
        const char *name;
        QByteArray bytes;
        QSize expected;
    } cases[] = {
        {"wide.png", MediaFiles::picture("PNG", {300, 150}, red), {64, 32}},
        {"tall.jpg", MediaFiles::picture("JPEG", {600, 1200}, red), {32, 64}},
        {"small.png", MediaFiles::picture("PNG", {16, 12}, red), {16, 12}},
        {"anim.gif", MediaFiles::gif(solid({90, 45}, red)), {64, 32}},
        {"photo.webp", MediaFiles::picture("WEBP", {128, 128}, red), {64, 64}},
        {"old.bmp", MediaFiles::picture("BMP", {40, 20}, red), {40, 20}},
        {"favicon.ico", MediaFiles::picture("ICO", {32, 32}, red), {32, 32}},
        // The content decides, not the name: a JPEG under a PNG name, a PNG without extension.
        {"misnamed.png", MediaFiles::picture("JPEG", {128, 64}, red), {64, 32}},
        {"noextension", MediaFiles::picture("PNG", {128, 64}, red), {64, 32}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QImage image = Thumbnailer::thumbnailForFile(write(QString::fromLatin1(c.name), c.bytes), kMax);
        EXPECT_EQ(image.size(), c.expected);
        // The centre pixel is checked only when a picture came back; a null one has already failed
        // the size check.
        if (!image.isNull()) {
            EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), red));
        }
    }
}

// The TTF and WOFF cases need the system font, so the whole test is skipped without it.
TEST_F(Thumbnails, DocumentsTextAndFontsAreDrawn)
{
    const QByteArray font = MediaFiles::systemFont();
    if (font.isEmpty())
        GTEST_SKIP() << "DejaVu Sans is not installed (scripts/install-deps brings it)";
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
                           "<rect width='100' height='50' fill='#0000ff'/></svg>";
    // Text pages take the ratio 17:22 at kMax high: 64 × 17 / 22 = 49 in integer division, the
    // same 49×64 expected of the PDF.
    const QSize page(kMax * 17 / 22, kMax);
    const struct {
        const char *name;
        QByteArray bytes;
        QSize expected;
        QColor background;
    } cases[] = {
        // Vector pictures are drawn at the size of the square.
        {"shape.svg", svg, {64, 32}, Qt::white},
        {"letter.pdf", MediaFiles::pdfPages(2), {49, 64}, Qt::white},
        {"notes.txt", "The first line\n\tand a second one\n", page, Qt::white},
        {"page.html", "<!DOCTYPE html>\n<html><body><p>Hello</p></body></html>\n", page, Qt::white},
        {"style.css", "body {\n  color: #333;\n  margin: 0;\n}\n", page, Qt::white},
        {"app.js", "function add(a, b) {\n  return a + b;\n}\n", page, Qt::white},
        {"data.json", "{\"id\": 1, \"name\": \"sample\", \"tags\": [\"a\", \"b\"]}\n", page, Qt::white},
        {"feed.xml", "<?xml version=\"1.0\"?>\n<feed><entry>one</entry></feed>\n", page, Qt::white},
        {"utf16.txt", QByteArray("\xff\xfe", 2) + QByteArray("H\0i\0\n\0", 6), page, Qt::white},
        {"font.ttf", font, {64, 64}, Qt::white},
        {"font.woff", MediaFiles::woff(font), {64, 64}, Qt::white},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = Thumbnailer::thumbnailForFile(write(QString::fromLatin1(c.name), c.bytes), kMax);
        EXPECT_EQ(image.size(), c.expected);
        // Something is drawn on the page: text, glyphs, the shape or the page's square.
        EXPECT_GT(pixelsOtherThan(image, c.background), 0);
    }
}

TEST_F(Thumbnails, TextIsReadFromABoundedPrefixOnly)
{
    // Builds a little over 8 MiB of numbered lines, then 4 MiB with no line break. A 256-pixel
    // page must still come back drawn, 256 × 17 / 22 = 197 wide.
    QByteArray huge;
    for (int line = 0; huge.size() < 8 << 20; ++line)
        huge += "line " + QByteArray::number(line) + " of a long file\n";
    huge += QByteArray(4 << 20, 'x'); // one line with no end
    const QImage image = Thumbnailer::thumbnailForFile(write(QStringLiteral("big.txt"), huge), 256);
    EXPECT_EQ(image.size(), QSize(256 * 17 / 22, 256));
    EXPECT_GT(pixelsOtherThan(image, Qt::white), 0);
}

TEST_F(Thumbnails, DamagedOrHostileContentGivesNone)
{
    const QByteArray png = MediaFiles::picture("PNG", {50, 50}, Qt::green);
    QByteArray hugeBmp = MediaFiles::picture("BMP", {50, 50}, Qt::green);
    // The header's width and height: 100000 × 100000, far past any sensible decode.
    hugeBmp.replace(18, 8, QByteArray::fromHex("a0860100a0860100"));
    const QByteArray font = MediaFiles::systemFont();
    // Cycles through all 256 byte values sixteen times over 4096 bytes, since 37 and 256 share no
    // factor.
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise.append(char(i * 37 % 256));
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty.png", ""},
        {"truncated.png", png.left(40)},
        {"huge.bmp", hugeBmp},
        {"zero.gif", QByteArray("GIF89a\0\0\0\0\xF7\0\0", 13)},
        {"truncated.jpg", MediaFiles::picture("JPEG", {64, 64}, Qt::red).left(30)},
        {"broken.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10'><rect"},
        {"truncated.pdf", MediaFiles::pdfPages(1).left(200)},
        {"garbage.pdf", "%PDF-1.4\n this is no document at all"},
        {"garbage.ttf", QByteArray("\0\1\0\0", 4) + QByteArray(300, '\x7f')},
        {"truncated.woff", MediaFiles::woff(font).left(400)},
        {"noise.mp4", noise},
        {"binary.txt", QByteArray("text\0with\0zeros\x01\x02", 17)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(
            Thumbnailer::thumbnailForFile(write(QString::fromLatin1(c.name), c.bytes), kMax).isNull());
    }
    // A path that does not exist, a directory, and a valid PNG asked for a 0-pixel square all give
    // null as well.
    EXPECT_TRUE(Thumbnailer::thumbnailForFile(dir_.filePath(QStringLiteral("missing.png")), kMax).isNull());
    EXPECT_TRUE(Thumbnailer::thumbnailForFile(dir_.path(), kMax).isNull());
    EXPECT_TRUE(Thumbnailer::thumbnailForFile(write(QStringLiteral("ok.png"), png), 0).isNull());
}

TEST_F(Thumbnails, CorruptedCopiesOfEveryKindNeverCrashAndNeverExceedTheSquare)
{
    const QByteArray font = MediaFiles::systemFont();
    const struct {
        const char *name;
        QByteArray bytes;
    } originals[] = {
        {"a.png", MediaFiles::picture("PNG", {120, 80}, Qt::red)},
        {"a.jpg", MediaFiles::picture("JPEG", {120, 80}, Qt::red)},
        {"a.gif", MediaFiles::gif(solid({60, 40}, Qt::red))},
        {"a.webp", MediaFiles::picture("WEBP", {120, 80}, Qt::red)},
        {"a.ico", MediaFiles::picture("ICO", {32, 32}, Qt::red)},
        {"a.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'><rect width='100' "
                  "height='50' fill='#0000ff'/><text x='5' y='30'>svg</text></svg>"},
        {"a.pdf", MediaFiles::pdfPages(2)},
        {"a.ttf", font},
        {"a.woff", MediaFiles::woff(font)},
    };
    // The same damage every run: bytes overwritten at spread places, and the file cut short.
    quint32 seed = 12345;
    // A linear congruential step whose overflow wraps modulo 2^32, so the same sequence of damage
    // comes out on each run.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const auto &original : originals) {
        // An empty original, which is the font when none is installed, is skipped, because the
        // modulo by its size below would divide by zero.
        if (original.bytes.isEmpty())
            continue;
        // Copy n overwrites 1 + n % 8 bytes, so 1 to 8, each with bits 16 to 23 of a fresh value.
        // Every third copy (0, 3 … 21) is also cut to a length below its size, possibly empty.
        for (int copy = 0; copy < 24; ++copy) {
            QByteArray damaged = original.bytes;
            for (int hit = 0; hit < 1 + copy % 8; ++hit)
                damaged[qsizetype(next() % quint32(damaged.size()))] = char(next() >> 16);
            if (copy % 3 == 0)
                damaged.truncate(qsizetype(next() % quint32(damaged.size())));
            SCOPED_TRACE(std::string(original.name) + " copy " + std::to_string(copy));
            // Only the bounds are checked: a damaged copy may or may not yield a picture, but the
            // call must return and never exceed kMax on a side.
            const QImage image =
                Thumbnailer::thumbnailForFile(write(QString::fromLatin1(original.name), damaged), kMax);
            EXPECT_LE(image.width(), kMax);
            EXPECT_LE(image.height(), kMax);
        }
    }
}

TEST_F(Thumbnails, AVideoShowsAFrameThroughTheInstalledThumbnailer)
{
    // Video frames come only from the external ffmpegthumbnailer, so the test is skipped when it
    // cannot be found on the PATH.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpegthumbnailer")).isEmpty())
        GTEST_SKIP() << "ffmpegthumbnailer is not installed (scripts/install-deps brings it)";
    const QColor blue(20, 40, 220);
    // Five frames of a 320×160 motion-JPEG AVI, all in the one blue colour, so whichever frame is
    // taken should have a blue centre.
    const QString path =
        write(QStringLiteral("clip.avi"), MediaFiles::motionJpegAvi(solid({320, 160}, blue), 5));
    const QImage image = Thumbnailer::thumbnailForFile(path, kMax);
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(std::max(image.width(), image.height()), kMax);
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), blue));
    // Its output went to a private file that is gone again.
    EXPECT_EQ(
        QDir(TemporaryFolder::applicationFolder()).entryList({QStringLiteral("thumbnail-*")}, QDir::Files),
        QStringList());
}

// splitCommandLine gives nullopt for an unclosed quote or a trailing backslash. Inside quotes a
// backslash escapes a quote, and adjacent quoted and plain text join into one argument, as x"y z"
// gives xy z.
TEST(DesktopThumbnailerEntries, CommandLinesSplitAndFieldCodesBecomeWholeArguments)
{
    const struct {
        QString line;
        std::optional<QStringList> expected;
    } splits[] = {
        {QStringLiteral("thumb -s %s %u %o"), QStringList{"thumb", "-s", "%s", "%u", "%o"}},
        {QStringLiteral("  thumb   \"two words\" \"a \\\"q\\\"\" x\"y z\""),
         QStringList{"thumb", "two words", "a \"q\"", "xy z"}},
        {QStringLiteral("thumb \"\""), QStringList{"thumb", ""}},
        {QStringLiteral("thumb \"open"), std::nullopt},
        {QStringLiteral("thumb \"ends\\"), std::nullopt},
    };
    for (const auto &c : splits)
        EXPECT_EQ(DesktopThumbnailers::splitCommandLine(c.line), c.expected) << c.line.toStdString();

    // A path with blanks, quotes or a semicolon stays one argument, as no shell reads it.
    const QString input = QStringLiteral("/tmp/a b;'c\".css");
    EXPECT_EQ(DesktopThumbnailers::substitute({"t", "%i", "--size=%s", "%o", "%u", "100%%", "%x"}, input,
                                              QStringLiteral("/out.png"), 640),
              (QStringList{"t", input, "--size=640", "/out.png", "file:///tmp/a%20b;'c%22.css", "100%", ""}));
}

class FakeThumbnailer : public ::testing::Test {
protected:
    // Entries go to the thumbnailers folder under the home directory, and TearDown removes it
    // again. The input starts with the ZIP signature followed by 200 zero bytes, and the picture
    // is a 200×100 PNG that the scripts copy to their output.
    void SetUp() override
    {
        folder_ = QDir::homePath() + QStringLiteral("/.local/share/thumbnailers");
        ASSERT_TRUE(QDir().mkpath(folder_));
        input_ = dir_.filePath(QStringLiteral("archive.zip"));
        ASSERT_TRUE(
            WebKitCacheWriter::writeFile(input_, QByteArray("PK\x03\x04", 4) + QByteArray(200, '\0')));
        picture_ = dir_.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(
            WebKitCacheWriter::writeFile(picture_, MediaFiles::picture("PNG", {200, 100}, Qt::yellow)));
    }
    void TearDown() override { QDir(folder_).removeRecursively(); }

    // A thumbnailer entry for ZIP archives that runs script with the arguments of exec.
    void install(const QString &name, const QString &script, const QString &exec, const QString &tryExec = {})
    {
        // The script is made executable for its owner only. The entry's Exec=wrong under [Desktop
        // Entry] goes unused, since the command comes from [Thumbnailer Entry], and
        // application/zip is listed after another type.
        const QString program = dir_.filePath(name + QStringLiteral(".sh"));
        ASSERT_TRUE(WebKitCacheWriter::writeFile(program, "#!/bin/sh\n" + script.toUtf8()));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString entry = QStringLiteral("[Desktop Entry]\nExec=wrong\n\n[Thumbnailer Entry]\nExec=%1 %2\n"
                                       "MimeType=text/x-other;application/zip;\n")
                            .arg(program, exec);
        if (!tryExec.isNull())
            entry += QStringLiteral("TryExec=%1\n").arg(tryExec);
        ASSERT_TRUE(WebKitCacheWriter::writeFile(
            folder_ + QLatin1Char('/') + name + QStringLiteral(".thumbnailer"), entry.toUtf8()));
    }

    QString folder_;
    QTemporaryDir dir_;
    QString input_;
    QString picture_;
};

TEST_F(FakeThumbnailer, RunsWithoutAShellAndItsOutputIsReadAndRemoved)
{
    // The b-copy script writes each argument on its own line into record, then copies the picture
    // to its second argument, the output path.
    const QString record = dir_.filePath(QStringLiteral("arguments"));
    // An entry whose program is missing is passed over for the next one.
    install(QStringLiteral("a-missing"), QStringLiteral("exit 1\n"), QStringLiteral("%i %o"),
            QStringLiteral("tessaly-no-such-program"));
    install(QStringLiteral("b-copy"),
            QStringLiteral("printf '%s\\n' \"$@\" > '%1'\ncp '%2' \"$2\"\n").arg(record, picture_),
            QStringLiteral("%i %o %s %u"));

    // The 200×100 picture comes back fitted to 64×32. The four recorded arguments are the input
    // path, an output named thumbnail-… under the application's temporary folder, the size 64 and
    // the input's encoded file URL, and the output file is removed after reading.
    const QImage image = Thumbnailer::thumbnailForFile(input_, kMax);
    EXPECT_EQ(image.size(), QSize(64, 32));
    const QStringList arguments =
        QString::fromUtf8(fileContents(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_EQ(arguments[0], input_);
    EXPECT_TRUE(
        arguments[1].startsWith(TemporaryFolder::applicationFolder() + QStringLiteral("/thumbnail-")));
    EXPECT_EQ(arguments[2], QStringLiteral("64"));
    EXPECT_EQ(arguments[3], QUrl::fromLocalFile(input_).toString(QUrl::FullyEncoded));
    EXPECT_FALSE(QFile::exists(arguments[1]));
}

TEST_F(FakeThumbnailer, AFailingSlowOrCancelledThumbnailerGivesNone)
{
    // The script copies the picture to its output and exits with 3 when its size argument is fail.
    // Otherwise it starts a 30-second sleep in the background, records its process id and waits
    // for it.
    const QString pidFile = dir_.filePath(QStringLiteral("pid"));
    install(QStringLiteral("slow"),
            QStringLiteral("cp '%1' \"$2\"\n[ \"$3\" = fail ] && exit 3\nsleep 30 &\necho $! > '%2'\nwait\n")
                .arg(picture_, pidFile),
            QStringLiteral("%i %o %s"));
    // With 500 as its last argument, the call must return null for the waiting script even though
    // the output was already written.
    EXPECT_TRUE(DesktopThumbnailers::thumbnail(input_, {"application/zip"}, kMax, {}, 500).isNull());
    const pid_t sleeper = pid_t(fileContents(pidFile).trimmed().toInt());
    ASSERT_GT(sleeper, 0);
    // The whole group was stopped: the program's own child is gone too.
    EXPECT_TRUE(processEventsUntil([&] { return ::kill(sleeper, 0) != 0; }, 5000));

    QFile::remove(pidFile);
    // The cancel callback answers true the first time it is asked, and the run must both consult
    // it and give null.
    bool asked = false;
    EXPECT_TRUE(DesktopThumbnailers::thumbnail(input_, {"application/zip"}, kMax, [&] {
                    return asked = true;
                }).isNull());
    EXPECT_TRUE(asked);

    // Reinstalled under the same name, the script now writes a valid output and then exits with 3.
    install(QStringLiteral("slow"), QStringLiteral("cp '%1' \"$2\"\nexit 3\n").arg(picture_),
            QStringLiteral("%i %o"));
    EXPECT_TRUE(Thumbnailer::thumbnailForFile(input_, kMax).isNull()) << "a failed run's output is not used";
    EXPECT_EQ(
        QDir(TemporaryFolder::applicationFolder()).entryList({QStringLiteral("thumbnail-*")}, QDir::Files),
        QStringList());
}
