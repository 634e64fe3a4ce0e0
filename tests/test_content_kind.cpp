// One content-kind decision for the side preview's thumbnails and the preview window's viewers: every
// kind's sample files, whatever their names, are taken for the same kind by both.
#include "platform/ContentKind.h"
#include "platform/Thumbnailer.h"
#include "platform/widgets/PreviewViewerChooser.h"
#include "support/HostileFiles.h"
#include "cachewriter/MediaFiles.h"
#include "support/TestFiles.h"
#include "cachewriter/WebKitRecordBuilder.h"

#include <QTemporaryDir>

#include <malloc.h>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

// A drawing that inflates to far more than the kind decision reads of it.
QByteArray longCompressedDrawing()
{
    return HostileFiles::gzip("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>", 64 << 10,
                              "<rect width='20' height='10' fill='#00f'/></svg>");
}

} // namespace

TEST(ContentKinds, TheThumbnailerAndTheViewerChooserTakeEverySampleForTheSameKind)
{
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                           "<rect width='20' height='10' fill='#00f'/></svg>";
    const QByteArray font = MediaFiles::systemFont();
    const struct {
        const char *name;
        QByteArray bytes;
        ContentKind kind;
        PreviewKind viewer;
    } cases[] = {
        {"logo.png", MediaFiles::picture("PNG", {20, 10}, Qt::red), ContentKind::Picture,
         PreviewKind::Picture},
        {"photo.png", MediaFiles::picture("JPEG", {20, 10}, Qt::red), ContentKind::Picture,
         PreviewKind::Picture},
        {"noextension", MediaFiles::picture("WEBP", {20, 10}, Qt::red), ContentKind::Picture,
         PreviewKind::Picture},
        {"spinner.gif", MediaFiles::animatedGif(), ContentKind::Picture, PreviewKind::Picture},
        {"favicon.ico", MediaFiles::picture("ICO", {16, 16}, Qt::red), ContentKind::Picture,
         PreviewKind::Picture},
        {"old.bmp", MediaFiles::picture("BMP", {20, 10}, Qt::red), ContentKind::Picture,
         PreviewKind::Picture},
        {"shape.svg", svg, ContentKind::Svg, PreviewKind::Svg},
        {"shape.txt", "<?xml version='1.0'?>\n" + svg, ContentKind::Svg, PreviewKind::Svg},
        // The compressed form was a drawing to the viewer and nothing to the thumbnailer.
        {"shape.svgz", HostileFiles::gzip(svg, 0, {}), ContentKind::Svg, PreviewKind::Svg},
        // Sniffed from the beginning of what it inflates to.
        {"long.svgz", longCompressedDrawing(), ContentKind::Svg, PreviewKind::Svg},
        {"manual.pdf", MediaFiles::pdfPages(1), ContentKind::Pdf, PreviewKind::Pdf},
        {"manual.html", MediaFiles::pdfPages(1), ContentKind::Pdf, PreviewKind::Pdf},
        {"page.html", "<!DOCTYPE html>\n<html><body><p>Hi</p></body></html>\n", ContentKind::Html,
         PreviewKind::Html},
        {"page.txt", "<html><head><title>t</title></head><body>x</body></html>\n", ContentKind::Html,
         PreviewKind::Html},
        {"notes.txt", "hello\n", ContentKind::Text, PreviewKind::Text},
        {"style.css", "body { color: red }\n", ContentKind::Text, PreviewKind::Text},
        {"app.js", "function f() { return 1; }\n", ContentKind::Text, PreviewKind::Text},
        // XML and JSON are text to both, never a picture.
        {"feed.xml", "<?xml version=\"1.0\"?>\n<feed><entry>one</entry></feed>\n", ContentKind::Text,
         PreviewKind::Text},
        {"data.json", "{\"id\": 1}\n", ContentKind::Text, PreviewKind::Text},
        {"utf16.txt", QByteArray("\xff\xfe", 2) + QByteArray("H\0i\0\n\0", 6), ContentKind::Text,
         PreviewKind::Text},
        {"tone.wav", MediaFiles::wav(100), ContentKind::Media, PreviewKind::Media},
        {"clip.avi", MediaFiles::motionJpegAvi(solid({32, 16}, Qt::blue), 2), ContentKind::Media,
         PreviewKind::Media},
        {"blob.png", QByteArray("\x01\x02\x03\xFE\xFF\x00\x07", 7), ContentKind::Other, PreviewKind::Card},
        {"archive.zip", QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'), ContentKind::Other,
         PreviewKind::Card},
        {"empty.png", QByteArray(), ContentKind::Other, PreviewKind::Card},
        {"font.ttf", font, ContentKind::Font, PreviewKind::Font},
        {"font.woff", MediaFiles::woff(font), ContentKind::Font, PreviewKind::Font},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        if (c.kind == ContentKind::Font && font.isEmpty())
            continue; // DejaVu Sans is not installed (scripts/install-deps brings it)
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WebKitCacheWriter::writeFile(path, c.bytes));
        EXPECT_EQ(contentKindForFile(path), c.kind);
        EXPECT_EQ(PreviewViewerChooser::kindForFile(path), c.viewer);
        // The helper draws every kind that has a viewer of its own; sound and film are the desktop
        // thumbnailers' to draw, where one is installed.
        if (c.kind != ContentKind::Media) {
            EXPECT_EQ(!Thumbnailer::thumbnailForFile(path, 64).isNull(), c.kind != ContentKind::Other);
        }
    }
}

// Deciding the kind of a compressed drawing, which the preview does for every item shown, holds on
// to no memory of the decompressor.
TEST(ContentKinds, DecidingAKindKeepsNoMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.svgz"));
    ASSERT_TRUE(WebKitCacheWriter::writeFile(path, longCompressedDrawing()));
    ASSERT_EQ(contentKindForFile(path), ContentKind::Svg); // the first use fills the lookup caches
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(contentKindForFile(path), ContentKind::Svg);
    // About 40 KB a decision were kept; a sanitizer's allocator is not counted here, and its leak
    // check sees the same at the end of the program.
    EXPECT_LT(mallinfo2().uordblks, before + (1 << 20));
}
