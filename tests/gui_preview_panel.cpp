// The preview panel on its own: the viewer it picks for each kind of file, damaged files, the keys it
// keeps and those it hands back, stepping through items, its controller and the zoom.

#include "cachewriter/MediaFiles.h"
#include "support/AppTestSupport.h"
#include "support/HostileFiles.h"
#include "support/MainThreadStalls.h"
#include "support/OpenWatch.h"
#include "support/TestFiles.h"
#include "support/UrlRecorder.h"

#include "platform/widgets/ApplicationMain.h"
#include "platform/widgets/FileCard.h"
#include "platform/widgets/HtmlViewer.h"
#include "platform/widgets/MediaViewer.h"
#include "platform/widgets/PageColumn.h"
#include "platform/widgets/PdfViewer.h"
#include "platform/widgets/PictureViewer.h"
#include "platform/widgets/PreviewPanel.h"
#include "platform/widgets/PreviewPanelWindow.h"
#include "platform/widgets/PreviewViewerChooser.h"
#include "platform/widgets/TextViewer.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

// Registers PreviewKind with Qt's meta-type system so it can be stored in a QVariant; the data
// functions below need that to add a PreviewKind column and to QFETCH it.
Q_DECLARE_METATYPE(tessaly::PreviewKind)

namespace {

// Builds a 40 × 30 picture in the named format. Callers pass names such as "JPG", "WEBP" or "PNG",
// so the same helper supplies bytes for rows that test detection by content.
QByteArray imageBytes(const char *format)
{
    return MediaFiles::picture(format, QSize(40, 30), Qt::darkCyan);
}

// A PDF of one page of width × height points.
QByteArray onePagePdf(int width, int height)
{
    // The page's only drawing: one filled rectangle, so the page has something to render.
    const QByteArray content = "0 0 1 rg 20 20 200 120 re f";
    // The /Length entry is computed from content.size(), so it always matches the stream. The
    // MediaBox takes the page size, so onePagePdf(600, 600) gives "[0 0 600 600]".
    return HostileFiles::pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + ' ' +
             QByteArray::number(height) + "] /Contents 4 0 R >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

// A JPEG whose frame header declares width × height, far beyond the pixels it holds.
QByteArray jpegDeclaring(int width, int height)
{
    // A small, genuine 16 × 16 JPEG. Only its header is changed below, so the file still holds
    // just 256 pixels.
    QByteArray bytes = MediaFiles::picture("JPEG", QSize(16, 16), Qt::gray);
    // Both frame markers are tried, so whichever one the encoder wrote gets patched. indexOf finds
    // only the first occurrence of each.
    for (const char marker : {'\xC0', '\xC2'}) {
        const qsizetype frame = bytes.indexOf(QByteArray("\xFF") + marker);
        // A marker the file does not contain is skipped.
        if (frame < 0)
            continue;
        // Height, then width, each two bytes, high byte first, written five to eight bytes past
        // the marker. For 30000 (0x7530) the bytes are 0x75 and 0x30.
        bytes[frame + 5] = char(height >> 8);
        bytes[frame + 6] = char(height);
        bytes[frame + 7] = char(width >> 8);
        bytes[frame + 8] = char(width);
    }
    return bytes;
}

// Balanced nesting. For example, depth 2 gives two table openers, the word "deep", then two
// closers. A depth of 3000 stresses the layout.
QByteArray nestedTables(int depth)
{
    return "<html><body>" + QByteArray("<table><tr><td>").repeated(depth) + "deep" +
           QByteArray("</td></tr></table>").repeated(depth) + "</body></html>";
}

// An AVI film whose frames come from the decoded PNG picture. rows "film" and "film named mp4"
// share the same bytes.
QByteArray filmBytes()
{
    return MediaFiles::motionJpegAvi(QImage::fromData(imageBytes("PNG")), 20);
}

// The item the panel is given: a path on disk, handed out as a file URL.
class FileItem : public PreviewItem {
public:
    explicit FileItem(QString path) : path_(std::move(path)) {}
    QUrl previewItemURL() const override { return QUrl::fromLocalFile(path_); }

private:
    QString path_;
};

// The application delegate of these tests: it controls the panel and serves it a list of files.
class PanelOwner : public ApplicationDelegate,
                   public PreviewPanelController,
                   public PreviewPanelDataSource,
                   public PreviewPanelDelegate,
                   public std::enable_shared_from_this<PanelOwner> {
public:
    // The list served to the panel. Tests replace it before each open, and init clears it.
    std::vector<std::shared_ptr<PreviewItem>> items;
    // Where the zoom starts and ends. An empty rect, the value set in init, makes the panel open
    // without a transition (see zoomsFromAndToTheSourceFrame).
    QRect sourceFrame;
    // Every index the panel requested, in order, including out-of-range ones. Tests compare it to
    // prove that items are fetched only when they are shown.
    QList<qsizetype> asked;
    // Key codes the panel passed back through handleEvent, in the order they came.
    QList<int> handedBack;
    // begins and ends count control changes across the whole run. init does not reset them, so
    // tests compare against values they saved beforehand.
    int begins = 0;
    int ends = 0;

    void applicationDidFinishLaunching() override {}
    // Answers no, so the panel window closing at each cleanup is not taken as a cue to terminate.
    bool applicationShouldTerminateAfterLastWindowClosed() override { return false; }
    void applicationWillTerminate() override {}

    // Always accepts control, so opening the shared panel always makes this owner its controller.
    bool acceptsPreviewPanelControl(PreviewPanel *) override { return true; }
    // Passes weak pointers, so the panel does not own its delegate or data source. weak_from_this
    // only works because owner_ is created with make_shared; otherwise the pointers would be
    // empty.
    void beginPreviewPanelControl(PreviewPanel *panel) override
    {
        ++begins;
        panel->setDelegate(weak_from_this());
        panel->setDataSource(weak_from_this());
    }
    // Counted so escapeAndSpaceCloseAndEndControl can prove that closing ends control exactly
    // once.
    void endPreviewPanelControl(PreviewPanel *) override { ++ends; }

    // Zero when init has cleared the list; withoutItemsAsksForNone relies on that.
    qsizetype numberOfPreviewItemsInPreviewPanel(PreviewPanel *) override { return qsizetype(items.size()); }
    std::shared_ptr<PreviewItem> previewItemAtIndex(PreviewPanel *, qsizetype index) override
    {
        // The index is recorded before the bounds check, so a request past either end still shows
        // up in asked.
        asked << index;
        // An index out of range yields nullptr rather than a crash.
        return index >= 0 && index < qsizetype(items.size()) ? items[size_t(index)] : nullptr;
    }

    bool handleEvent(PreviewPanel *, QKeyEvent *event) override
    {
        // Records every key handed back and claims it as handled by returning true, so the panel
        // does nothing more with it.
        handedBack << event->key();
        return true;
    }
    QRect sourceFrameOnScreenForPreviewItem(PreviewPanel *, const PreviewItem *) override
    {
        // Returned as set by the test. An empty rect is the "no frame" case.
        return sourceFrame;
    }
    QIcon transitionImageForPreviewItem(PreviewPanel *, const PreviewItem *, QRect *) override
    {
        // The picture the zoom draws while it moves, decoded from a 64 × 64 PNG.
        return QIcon(QPixmap::fromImage(QImage::fromData(pngBytes(64, 64))));
    }
};

} // namespace

class PreviewPanelTest : public QObject {
    Q_OBJECT
private slots:
    // owner_ is created here once and kept for the whole run; the shared panel keeps weak pointers
    // to it, so it has to outlive every test.
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        owner_ = std::make_shared<PanelOwner>();
        finishLaunching(owner_);
    }

    // Clears per-test state but not begins or ends, which tests read as differences.
    void init()
    {
        owner_->items.clear();
        owner_->sourceFrame = QRect();
        owner_->asked.clear();
        owner_->handedBack.clear();
    }

    void cleanup()
    {
        // Only a panel that already exists is closed. Asking for the shared panel here would
        // otherwise create one.
        if (PreviewPanel::sharedPreviewPanelExists()) {
            PreviewPanel::sharedPreviewPanel()->orderOut();
            // The window can stay visible while it zooms back, so this polls until it is gone
            // before the next test opens it.
            QTRY_VERIFY(!PreviewPanel::sharedPreviewPanel()->window()->isVisible());
        }
    }

    // Each row is a file name, its bytes, and the viewer kind expected. Rows such as "jpeg named
    // png", "picture without extension" and "film named mp4" give names that disagree with the
    // bytes, so they pass only if the choice is made by content. Empty, truncated or damaged
    // bodies expect the card.
    void picksTheViewerByContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<PreviewKind>("kind");

        // Bytes from pngBytes() with no size given.
        QTest::newRow("png") << "logo.png" << pngBytes() << PreviewKind::Picture;
        QTest::newRow("jpeg named png") << "photo.png" << imageBytes("JPG") << PreviewKind::Picture;
        QTest::newRow("picture without extension") << "pixel" << pngBytes() << PreviewKind::Picture;
        QTest::newRow("animated gif") << "spinner.gif" << MediaFiles::animatedGif() << PreviewKind::Picture;
        QTest::newRow("webp") << "hero.webp" << imageBytes("WEBP") << PreviewKind::Picture;
        QTest::newRow("svg") << "icon.svg"
                             << QByteArray(
                                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                                    "<rect width=\"20\" height=\"10\" fill=\"red\"/></svg>")
                             << PreviewKind::Svg;
        QTest::newRow("pdf") << "manual.pdf" << MediaFiles::pdfPages(3) << PreviewKind::Pdf;
        QTest::newRow("plain text") << "notes.txt" << QByteArray("hello\n") << PreviewKind::Text;
        QTest::newRow("css") << "style.css" << QByteArray("body { color: red }\n") << PreviewKind::Text;
        QTest::newRow("javascript") << "app.js" << QByteArray("function f(a) { return a; }\n")
                                    << PreviewKind::Text;
        QTest::newRow("json") << "forecast.json" << QByteArray("{\"temp\": 21.5}\n") << PreviewKind::Text;
        QTest::newRow("xml") << "feed.xml" << QByteArray("<?xml version=\"1.0\"?><feed/>\n")
                             << PreviewKind::Text;
        QTest::newRow("html") << "index.html"
                              << QByteArray("<!DOCTYPE html><html><body><p>Hi</p></body></html>")
                              << PreviewKind::Html;
        QTest::newRow("wav") << "tone.wav" << MediaFiles::wav(300) << PreviewKind::Media;
        QTest::newRow("film") << "clip.avi" << filmBytes() << PreviewKind::Media;
        QTest::newRow("film named mp4") << "clip.mp4" << filmBytes() << PreviewKind::Media;
        // The zip and unknown-byte rows pass explicit lengths, because their bytes contain zeros
        // that would otherwise end the literal early.
        QTest::newRow("zip") << "bundle.zip" << QByteArray("PK\x03\x04\x14\0\0\0\x08\0", 10)
                             << PreviewKind::Card;
        QTest::newRow("unknown bytes")
            << "blob.bin" << QByteArray("\x01\x02\x03\xFE\xFF\x00\x07", 7) << PreviewKind::Card;
        QTest::newRow("empty picture") << "empty.png" << QByteArray() << PreviewKind::Card;
        QTest::newRow("damaged png") << "broken.png" << pngBytes().left(8) + QByteArray(200, '\x5A')
                                     << PreviewKind::Card;
        // The first 60 bytes of a 64 × 64 PNG: a valid start that ends too soon.
        QTest::newRow("truncated png") << "cut.png" << pngBytes(64, 64).left(60) << PreviewKind::Card;
        QTest::newRow("damaged svg") << "broken.svg"
                                     << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect")
                                     << PreviewKind::Card;
        QTest::newRow("damaged pdf") << "broken.pdf" << QByteArray("%PDF-1.4\n\x00\x01garbage\n%%EOF", 24)
                                     << PreviewKind::Card;
        QTest::newRow("damaged font")
            << "broken.ttf" << QByteArray("\x00\x01\x00\x00\x00\x09garbage", 13) << PreviewKind::Card;
        // An empty result means no system font was found. The two font rows are then left out
        // instead of failing.
        const QByteArray font = MediaFiles::systemFont();
        if (!font.isEmpty()) {
            QTest::newRow("font") << "sans.ttf" << font << PreviewKind::Font;
            // The same font wrapped as WOFF, which is expected to reach the same viewer.
            QTest::newRow("woff font") << "sans.woff" << MediaFiles::woff(font) << PreviewKind::Font;
        }
    }

    void picksTheViewerByContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, body);
        QFETCH(PreviewKind, kind);
        // One item only, so the panel opens on index 0.
        owner_->items = {item(name, body)};
        // settledViewer returns nullptr if loading never finished within its wait, and the next
        // check fails on that.
        PreviewViewer *viewer = settledViewer(open());
        QVERIFY(viewer);
        QCOMPARE(viewer->kind(), kind);
    }

    void missingFileShowsTheCard()
    {
        // The file is never written, so the chooser meets a path that does not exist.
        const QString path = folder_.filePath(QStringLiteral("gone.png"));
        // Calls the chooser directly, with no panel or item involved.
        const auto viewer = PreviewViewerChooser::viewerForFile(path);
        QCOMPARE(viewer->kind(), PreviewKind::Card);
        QCOMPARE(static_cast<FileCard *>(viewer.get())->lines(), QStringList({"gone.png", "No file"}));
    }

    void cardTellsNameTypeAndSize()
    {
        // 4 header bytes plus 1996 filler bytes make a 2000-byte file.
        const QString path =
            write(QStringLiteral("bundle.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(1996, 'z'));
        const auto viewer = PreviewViewerChooser::viewerForFile(path);
        QCOMPARE(viewer->kind(), PreviewKind::Card);
        const QStringList lines = static_cast<FileCard *>(viewer.get())->lines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("bundle.zip"));
        // contains rather than equality, so the line may add wording around the type.
        QVERIFY2(lines.at(1).contains(QStringLiteral("application/zip")), qPrintable(lines.at(1)));
        // The size is checked as the current locale formats 2000, so the test holds under any
        // grouping separator.
        QVERIFY2(lines.at(2).contains(QLocale().toString(2000)), qPrintable(lines.at(2)));
    }

    // An animation on a canvas too large to decode frame by frame on the main thread shows its
    // first frame.
    void animatedPicturesPlay()
    {
        QByteArray onLargeCanvas = MediaFiles::animatedGif();
        // 1100 is 0x044C, so each pair of bytes becomes 0x4C then 0x04.
        const int side = 1100; // the canvas, little-endian after "GIF89a"
        // Both the width (offset 6) and the height (offset 8) are set to 1100.
        for (const int at : {6, 8}) {
            onLargeCanvas[at] = char(side & 0xFF);
            onLargeCanvas[at + 1] = char(side >> 8);
        }
        // The ordinary GIF should animate, the PNG never does, and the GIF on a large canvas is
        // expected to show as a still picture.
        owner_->items = {item("spinner.gif", MediaFiles::animatedGif()), item("logo.png", pngBytes()),
                         item("banner.gif", onLargeCanvas)};
        PreviewPanel *panel = open();
        // Index 0, the small GIF, is what the panel shows on opening.
        QVERIFY(static_cast<PictureViewer *>(settledViewer(panel))->isAnimated());
        for (const int still : {1, 2}) {
            // Indices 1 and 2 must both come out as a picture that does not animate.
            panel->setCurrentPreviewItemIndex(still);
            PreviewViewer *viewer = settledViewer(panel);
            QCOMPARE(viewer->kind(), PreviewKind::Picture);
            QVERIFY(!static_cast<PictureViewer *>(viewer)->isAnimated());
        }
    }

    void picturesAreScaledDownNeverUp()
    {
        // A small picture keeps its own pixels in a large viewer.
        owner_->items = {item("small.png", pngBytes(7, 3))};
        PreviewViewer *small = settledViewer(open());
        QCOMPARE(small->kind(), PreviewKind::Picture);
        // The viewer is made much larger than the 7 × 3 picture, so any scaling up would show.
        small->resize(200, 200);
        const QImage shown = small->grab().toImage();
        int red = 0;
        // Counts pixels that are exactly red in the grabbed view. Scaling up would paint more of
        // them, and smoothing would change their colour.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                red += shown.pixelColor(x, y) == QColor(Qt::red);
        // Exactly 7 × 3 = 21 means each source pixel is drawn once, unscaled.
        QCOMPARE(red, 7 * 3);

        // A picture larger than every screen is decoded at most at screen size, in proportion.
        const QSize screen =
            QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
        // Logical size times pixel ratio gives the screen in device pixels. For example, 1440 ×
        // 900 at ratio 2 gives 2880 × 1800, and the picture is three times that in each direction.
        const QSize huge = screen * 3;
        owner_->items = {item("large.png", pngBytes(huge.width(), huge.height()))};
        // The panel is already open from the first half, so reloadData makes it fetch the new
        // list.
        PreviewPanel::sharedPreviewPanel()->reloadData();
        PreviewViewer *large = settledViewer(PreviewPanel::sharedPreviewPanel());
        QCOMPARE(large->kind(), PreviewKind::Picture);
        // huge is exactly three times screen in each direction, so scaling it down in proportion
        // lands on screen exactly.
        QCOMPARE(large->sizeHint(), screen);
    }

    void largeTextIsCutWithANote()
    {
        const QByteArray line(99, 'x');
        QByteArray big;
        // The loop stops at the first size above the limit, so big always exceeds it, by at most
        // one line.
        while (big.size() <= TextExcerpt::limit)
            big += line + '\n';
        owner_->items = {item("big.txt", big), item("small.txt", line)};
        PreviewPanel *panel = open();
        PreviewViewer *cut = settledViewer(panel);
        // Cut to exactly the limit, no more and no less.
        QCOMPARE(static_cast<TextViewer *>(cut)->shownText().size(), TextExcerpt::limit);
        QVERIFY(cut->findChild<QLabel *>(QStringLiteral("cutNote")));

        // A file under the limit must be shown whole, with no note.
        panel->setCurrentPreviewItemIndex(1);
        PreviewViewer *whole = settledViewer(panel);
        QCOMPARE(static_cast<TextViewer *>(whole)->shownText(), QString::fromLatin1(line));
        QVERIFY(!whole->findChild<QLabel *>(QStringLiteral("cutNote")));
    }

    // The text view lays each line out whole; a long one is shown in pieces, never split inside a
    // character, with nothing lost.
    void longLinesComeInPieces()
    {
        // With L = longestLine, the emoji's two UTF-16 units sit at L-1 and L, straddling a piece
        // boundary. The first line is L-1 + 2 + 2L+5 = 3L+6 units long. Cut into pieces of at most
        // L+1, without splitting the pair, that gives four pieces, plus "short".
        const QString text =
            QString(TextExcerpt::longestLine - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600") +
            QString(2 * TextExcerpt::longestLine + 5, QLatin1Char('b')) + QStringLiteral("\nshort");
        owner_->items = {item("long.txt", text.toUtf8())};
        const QString shown = static_cast<TextViewer *>(settledViewer(open()))->shownText();
        const QStringList lines = shown.split(QLatin1Char('\n'));
        // Four pieces of the long line plus the line "short".
        QCOMPARE(lines.size(), 5);
        for (const QString &line : lines) {
            // The +1 allows a piece to keep a surrogate pair whole where it crosses the boundary.
            QVERIFY(line.size() <= TextExcerpt::longestLine + 1);
            // A piece ending in a high surrogate would mean the emoji had been split.
            QVERIFY(!line.back().isHighSurrogate());
        }
        // With the breaks removed, both texts must be identical, so nothing is lost or added
        // beyond the inserted breaks.
        QCOMPARE(QString(shown).remove(QLatin1Char('\n')), QString(text).remove(QLatin1Char('\n')));
    }

    void htmlPageFetchesNothing()
    {
        // Both files exist, so any attempt to fetch them would open a real file that the watch can
        // see.
        const QString picture = write("secret.png", pngBytes(30, 30));
        const QString styles = write("site.css", "p { color: red }");
        // Shows that the picture is readable, so an empty openedFiles result cannot come from a
        // file that would not load anyway.
        QVERIFY(!QImage(picture).isNull());
        // The page points at the files four ways: a file URL for the style sheet and for one
        // picture, the bare name, the plain path, and a relative path that climbs out of the
        // folder and back in by the folder's own name. It also has an outside link.
        const QString html =
            QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head><body>"
                           "<p>Hello</p><img src=\"%2\"><img src=\"secret.png\"><img src=\"%3\">"
                           "<img src=\"../%4/secret.png\"><a href=\"https://example.com/\">out</a>"
                           "</body></html>")
                .arg(QUrl::fromLocalFile(styles).toString(), QUrl::fromLocalFile(picture).toString(), picture,
                     QFileInfo(folder_.path()).fileName());
        owner_->items = {item("page.html", html.toUtf8())};
        // Starts watching before the panel opens, so a fetch made during loading is also seen.
        OpenWatch watch({picture, styles});
        QVERIFY(watch.isValid());
        PreviewViewer *viewer = settledViewer(open());
        QCOMPARE(viewer->kind(), PreviewKind::Html);
        PageColumn *page = static_cast<HtmlViewer *>(viewer)->page();
        QVERIFY(page);
        // Waits until the first page is rendered, so the check below comes after layout, when any
        // fetch would already have happened.
        QTRY_VERIFY_WITH_TIMEOUT(page->isRendered(0), 20000);
        QCOMPARE(watch.openedFiles(), QStringList());
    }

    void htmlLinksOpenNothing()
    {
        UrlRecorder recorder;
        // https URLs go to the recorder instead of a browser for the rest of this test.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "openUrl");
        owner_->items = {
            item("links.html",
                 "<html><body><p><a href=\"https://example.com/next\">next page</a></p></body></html>")};
        PreviewViewer *viewer = settledViewer(open());
        PageColumn *page = static_cast<HtmlViewer *>(viewer)->page();
        QTRY_VERIFY_WITH_TIMEOUT(page->isRendered(0), 20000);
        const QRect shown = page->pageRect(0);
        // Clicks two points near the top-left of the rendered page, where the one-line link is
        // laid out.
        for (const QPoint at : {shown.topLeft() + QPoint(12, 12), shown.topLeft() + QPoint(30, 20)})
            QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, at);
        // The handler is removed before the check.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QVERIFY(recorder.opened.isEmpty());
    }

    // Fit to the width with scroll bars shown as needed can change the bars and the width in turn
    // for ever with some page shapes at some window sizes; the column keeps its bar.
    void pdfPagesFitTheWidthAtEveryWindowSize()
    {
        // A square page and a landscape page, each one page long.
        owner_->items = {item("square.pdf", onePagePdf(600, 600)), item("wide.pdf", onePagePdf(1000, 800))};
        PreviewPanel *panel = open();
        for (const int index : {0, 1}) {
            panel->setCurrentPreviewItemIndex(index);
            PreviewViewer *viewer = settledViewer(panel);
            QCOMPARE(viewer->kind(), PreviewKind::Pdf);
            PageColumn *pages = static_cast<PdfViewer *>(viewer)->pages();
            QCOMPARE(pages->pageCount(), 1);
            // Collects main-thread stalls over every resize for this page shape.
            MainThreadStalls stalls;
            // Resizes the window and waits for a render. The fit holds when the page width equals
            // the viewport width minus the same margin on each side (2 × left), with no horizontal
            // bar.
            const auto fitsAt = [pages, panel](int width, int height) {
                panel->window()->resize(width, height);
                if (!QTest::qWaitFor([pages] { return pages->isRendered(0); }, 20000))
                    return false;
                const QRect page = pages->pageRect(0);
                return page.width() == pages->viewport()->width() - 2 * page.left() &&
                       !pages->horizontalScrollBar()->isVisible();
            };
            // Widths 300, 425, … 1300, nine in all, each with height three quarters of the width:
            // 300 gives 225.
            for (int width = 300; width <= 1300; width += 125) {
                QVERIFY(fitsAt(width, width * 3 / 4));
                // Heights around the one at which the page just fits, with a bar beside it or none.
                pages->verticalScrollBar()->setValue(0);
                // The window height that the page column does not get.
                const int chrome = panel->window()->height() - pages->viewport()->height();
                // The window height at which the page with its top and bottom margins exactly
                // fills the viewport. The offsets below try each side of the point where a
                // vertical bar appears or goes, the case the comment above says can swing back and
                // forth.
                const int fit = chrome + pages->pageRect(0).height() + 2 * pages->pageRect(0).top();
                for (const int extra : {-12, -4, 0, 4, 12})
                    QVERIFY2(fitsAt(width, fit + extra),
                             qPrintable(QStringLiteral("%1 x %2").arg(width).arg(fit + extra)));
            }
            // The longest stall over all the resizes for this page shape must stay under 250.
            QVERIFY2(stalls.longest() < 250, qPrintable(QString::number(stalls.longest())));
        }
    }

    void largeAndHostileBodiesNeverBlockTheWindow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<PreviewKind>("kind");
        // 6000 × 4000 pixels: large enough that decoding takes real time.
        QTest::newRow("large picture")
            << "photo.jpg" << MediaFiles::picture("JPEG", QSize(6000, 4000), Qt::darkRed)
            << PreviewKind::Picture;
        QTest::newRow("20 nested tables") << "nested.html" << nestedTables(20) << PreviewKind::Html;
        QTest::newRow("3,000 nested tables") << "deeper.html" << nestedTables(3000) << PreviewKind::Html;
        QTest::newRow("square page") << "square.pdf" << onePagePdf(600, 600) << PreviewKind::Pdf;
        // 14 bytes × 750,000 = 10,500,000 bytes, with no newline anywhere.
        QTest::newRow("script on one line of 10 MB")
            << "bundle.min.js" << QByteArray("var a=[1,2,3];").repeated(750'000) << PreviewKind::Text;
        // 16 bytes × 40,000 = 640,000 bytes of markup on one line.
        QTest::newRow("page of markup on one line")
            << "flat.html"
            << "<html><body>" + QByteArray("<b>x</b><i>y</i>").repeated(40'000) + "</body></html>"
            << PreviewKind::Html;
        // Hostile rows expect the card: the viewer must give up rather than loop, allocate or
        // decode without end.
        QTest::newRow("page tree that holds itself")
            << "loop.pdf" << HostileFiles::pdfWithALoop() << PreviewKind::Card;
        QTest::newRow("picture declaring 30000x30000")
            << "bomb.jpg" << jpegDeclaring(30000, 30000) << PreviewKind::Card;
        // qint64(256) << 20 is 268,435,456, the 256 MiB in the row name. The cast keeps the shift
        // in 64 bits.
        QTest::newRow("drawing inflating to 256 MiB")
            << "bomb.svgz"
            << HostileFiles::gzip("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">",
                                  qint64(256) << 20, "</svg>")
            << PreviewKind::Card;
    }

    // Each shows its content, or for a page that cannot be laid out its source, without holding up
    // the main loop.
    void largeAndHostileBodiesNeverBlockTheWindow()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, body);
        QFETCH(PreviewKind, kind);
        owner_->items = {item(name, body)};
        // Collects stalls from before the open, so the whole load is measured.
        MainThreadStalls stalls;
        PreviewViewer *viewer = settledViewer(open());
        QVERIFY(viewer);
        QCOMPARE(viewer->kind(), kind);
        if (kind == PreviewKind::Html) {
            auto *html = static_cast<HtmlViewer *>(viewer);
            // Done when the page has rendered or there is no page at all. The comment above allows
            // a page that cannot be laid out to show its source instead.
            QVERIFY(QTest::qWaitFor([html] { return !html->page() || html->page()->isRendered(0); }, 20000));
            // At least one tab, either the rendered page or the source.
            QVERIFY(html->tabs()->count() >= 1);
        }
        // The longest stall over the load must stay under 250.
        QVERIFY2(stalls.longest() < 250, qPrintable(QString::number(stalls.longest())));
    }

    // A picture still being read when the panel moves on, or closes, is never shown.
    void aLoadOvertakenOrClosedIsDropped()
    {
        // The large JPEG comes first, so it is still loading when the panel opens on it.
        owner_->items = {item("photo.jpg", MediaFiles::picture("JPEG", QSize(6000, 4000), Qt::darkRed)),
                         item("notes.txt", "notes")};
        PreviewPanel *panel = open();
        // No settledViewer here; the load has to be caught while it is still in progress.
        QVERIFY(panel->currentViewer()->isLoading());
        panel->setCurrentPreviewItemIndex(1);
        PreviewViewer *text = settledViewer(panel);
        QCOMPARE(text->kind(), PreviewKind::Text);
        // Gives the abandoned picture load time to finish, so a late result would have replaced
        // the text viewer by now.
        QTest::qWait(1500);
        QCOMPARE(panel->currentViewer(), text);

        panel->setCurrentPreviewItemIndex(0);
        // QPointer becomes null if the viewer is deleted, so the check after closing covers both
        // outcomes.
        const QPointer<PreviewViewer> picture = panel->currentViewer();
        QVERIFY(picture->isLoading());
        panel->orderOut();
        // Closing lets the viewer go, or at least its load.
        QVERIFY(!picture || !picture->isLoading());
        QTRY_VERIFY(!panel->window()->isVisible());
        // A closed panel holds no viewer.
        QVERIFY(!panel->currentViewer());
        // Reopening loads the picture afresh and lets it finish.
        QCOMPARE(settledViewer(open())->kind(), PreviewKind::Picture);
    }

    void stepsThroughItemsAndHandsBackTheKeysItDoesNotUse()
    {
        owner_->items = {item("one.png", pngBytes()), item("two.txt", "two"), item("three.svg", svgBytes())};
        PreviewPanel *panel = open();
        auto *window = static_cast<PreviewPanelWindow *>(panel->window());
        // Only index 0 is fetched when the panel opens; the others wait until they are reached.
        QCOMPARE(owner_->asked, QList<qsizetype>({0}));
        QCOMPARE(window->windowTitle(), QStringLiteral("one.png"));
        QCOMPARE(window->positionText(), QStringLiteral("1 of 3"));
        QCOMPARE(panel->currentViewer()->kind(), PreviewKind::Picture);

        QTest::keyClick(window, Qt::Key_Right);
        QCOMPARE(window->windowTitle(), QStringLiteral("two.txt"));
        QCOMPARE(window->positionText(), QStringLiteral("2 of 3"));
        QCOMPARE(panel->currentViewer()->kind(), PreviewKind::Text);
        // The arrow button steps the same way the arrow key does.
        stepButton(window, Qt::RightArrow)->click();
        QCOMPARE(window->windowTitle(), QStringLiteral("three.svg"));
        QVERIFY(!stepButton(window, Qt::RightArrow)->isEnabled());
        // At the last item, Right asks for nothing. So asked reads 0, 1, 2, then 1 and 0 from the
        // Left key and the left button.
        QTest::keyClick(window, Qt::Key_Right); // past the last item: nothing is asked
        QTest::keyClick(window, Qt::Key_Left);
        stepButton(window, Qt::LeftArrow)->click();
        QCOMPARE(owner_->asked, QList<qsizetype>({0, 1, 2, 1, 0}));
        QCOMPARE(window->windowTitle(), QStringLiteral("one.png"));

        // Keys the panel does not use are passed to handleEvent in the order they were pressed,
        // and the panel stays open.
        for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_A, Qt::Key_Return})
            QTest::keyClick(window, key);
        QCOMPARE(owner_->handedBack, QList<int>({Qt::Key_Up, Qt::Key_Down, Qt::Key_A, Qt::Key_Return}));
        QVERIFY(panel->isVisible());
    }

    void escapeAndSpaceCloseAndEndControl_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("escape") << int(Qt::Key_Escape);
        QTest::newRow("space") << int(Qt::Key_Space);
    }

    void escapeAndSpaceCloseAndEndControl()
    {
        QFETCH(int, key);
        owner_->items = {item("one.png", pngBytes())};
        // Saved because the counters accumulate over every test.
        const int begins = owner_->begins, ends = owner_->ends;
        PreviewPanel *panel = open();
        QCOMPARE(owner_->begins, begins + 1);
        // With a single item the window shows no position text, where three items showed "1 of 3".
        QCOMPARE(static_cast<PreviewPanelWindow *>(panel->window())->positionText(), QString());
        QTest::keyClick(panel->window(), Qt::Key(key));
        QVERIFY(!panel->isVisible());
        QVERIFY(!panel->window()->isVisible());
        QCOMPARE(owner_->ends, ends + 1);
        // A key that closes the panel is consumed, not handed back.
        QVERIFY(owner_->handedBack.isEmpty());
        QVERIFY(!panel->currentPreviewItem());
    }

    void withoutItemsAsksForNone()
    {
        // init has emptied items, so the panel finds a count of zero.
        PreviewPanel *panel = open();
        QVERIFY(owner_->asked.isEmpty());
        QVERIFY(!panel->currentViewer());
        QVERIFY(!panel->currentPreviewItem());
    }

    void reloadKeepsThePlaceWhereItCan()
    {
        owner_->items = {item("one.png", pngBytes()), item("two.txt", "two"), item("three.txt", "three")};
        PreviewPanel *panel = open();
        // At the last of three items.
        panel->setCurrentPreviewItemIndex(2);
        // Now only two items remain, so index 2 no longer exists.
        owner_->items.pop_back();
        panel->reloadData();
        // The index is clamped to the last item that still exists, 1, and only that item is
        // fetched: asked is 0, then 2, then 1.
        QCOMPARE(panel->currentPreviewItemIndex(), 1);
        QCOMPARE(owner_->asked, QList<qsizetype>({0, 2, 1}));
        QCOMPARE(panel->window()->windowTitle(), QStringLiteral("two.txt"));
    }

    void zoomsFromAndToTheSourceFrame()
    {
        owner_->items = {item("one.png", pngBytes())};
        // A narrow strip, 22 high, standing in for where the item came from.
        owner_->sourceFrame = QRect(40, 300, 260, 22);
        PreviewPanel *panel = open();
        auto *window = static_cast<PreviewPanelWindow *>(panel->window());
        // The window first appears at the frame and grows from there.
        QCOMPARE(window->geometry().topLeft(), owner_->sourceFrame.topLeft());
        QVERIFY(window->isShowingTransition());
        QTRY_VERIFY(!window->isShowingTransition());
        const QRect opened = window->geometry();
        // Fully open, it must be more than 4 × 22 = 88 high, well past the frame.
        QVERIFY(opened.height() > 4 * owner_->sourceFrame.height());

        panel->orderOut();
        // Right after orderOut the window is still visible, because it zooms back first.
        QVERIFY(window->isVisible()); // still zooming back
        QTRY_VERIFY(!window->isVisible());
        // It ends exactly on the frame it started from.
        QCOMPARE(window->geometry(), owner_->sourceFrame);

        // Without a frame the panel opens where it was, at once.
        owner_->sourceFrame = QRect();
        open();
        // Without a frame, the panel reopens at its last open geometry, with no zoom.
        QCOMPARE(window->geometry(), opened);
        QVERIFY(!window->isShowingTransition());

        // Closed while it still zooms open, then opened without a frame: the viewer shows at once.
        panel->orderOut();
        owner_->sourceFrame = QRect(40, 300, 260, 22);
        open();
        QVERIFY(window->isShowingTransition());
        panel->orderOut();
        owner_->sourceFrame = QRect();
        open();
        QVERIFY(!window->isShowingTransition());
        QCOMPARE(window->geometry(), opened);
    }

    void unreadableMediaShowsTheCard()
    {
        owner_->items = {
            item("song.mp3", QByteArray("ID3\x03\0\0\0\0\0\x10", 10) + QByteArray(4000, '\x11'))};
        PreviewPanel *panel = open();
        // The file is first given the media viewer, since the failure only comes from playback.
        QCOMPARE(panel->currentViewer()->kind(), PreviewKind::Media);
        // The card replaces it once the player fails. The wait allows up to 15 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(panel->currentViewer()->kind(), PreviewKind::Card, 15000);
    }

    void soundAndFilmPlay()
    {
        owner_->items = {item("tone.wav", MediaFiles::wav(2000)), item("clip.avi", filmBytes())};
        PreviewPanel *panel = open();
        auto *sound = static_cast<MediaViewer *>(panel->currentViewer());
        QCOMPARE(sound->kind(), PreviewKind::Media);
        // The duration becomes known once the player has read the file.
        QTRY_VERIFY_WITH_TIMEOUT(sound->player()->duration() > 1500, 15000);
        QVERIFY(!sound->player()->hasVideo());
        // The sound viewer was never swapped for the card.
        QCOMPARE(panel->currentViewer(), sound);

        panel->setCurrentPreviewItemIndex(1);
        auto *film = static_cast<MediaViewer *>(panel->currentViewer());
        QCOMPARE(film->kind(), PreviewKind::Media);
        // The film is expected to report video.
        QTRY_VERIFY_WITH_TIMEOUT(film->player()->hasVideo(), 15000);
        // Its position moves past zero, so it actually plays.
        QTRY_VERIFY_WITH_TIMEOUT(film->player()->position() > 0, 15000);
        QCOMPARE(panel->currentViewer(), film);
    }

private:
    // folder_ is shared by every test, and WriteOnly | Truncate replaces any earlier file of the
    // same name, so a reused name never keeps old bytes.
    QString write(const QString &name, const QByteArray &body)
    {
        const QString path = folder_.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(body);
        return path;
    }

    std::shared_ptr<PreviewItem> item(const QString &name, const QByteArray &body)
    {
        // Writes the file first; the item only carries the path.
        return std::make_shared<FileItem>(write(name, body));
    }

    static QByteArray svgBytes()
    {
        // An 8 × 8 drawing of one circle, used as the third item when stepping through items.
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><circle r=\"4\" cx=\"4\" "
               "cy=\"4\"/></svg>";
    }

    // The panel's viewer once it has read its file and, if that failed, the card took its place.
    static PreviewViewer *settledViewer(PreviewPanel *panel)
    {
        // Polls for up to 30 seconds until a viewer exists and is no longer loading.
        const bool loaded = QTest::qWaitFor(
            [panel] { return panel->currentViewer() && !panel->currentViewer()->isLoading(); }, 30000);
        // The card comes in a queued step after the viewer has failed.
        QCoreApplication::processEvents();
        // Delivers posted events that processEvents alone may leave queued, so a card posted after
        // a failure is in place before the viewer is read.
        QCoreApplication::sendPostedEvents();
        // nullptr on timeout; callers check for it.
        return loaded ? panel->currentViewer() : nullptr;
    }

    static PreviewPanel *open()
    {
        // The one shared panel, so every call returns the same panel and window.
        PreviewPanel *panel = PreviewPanel::sharedPreviewPanel();
        panel->makeKeyAndOrderFront();
        return panel;
    }

    // The step buttons are found by their arrow direction; the result is nullptr when no button
    // has that arrow.
    static QToolButton *stepButton(QWidget *window, Qt::ArrowType arrow)
    {
        for (QToolButton *button : window->findChildren<QToolButton *>())
            if (button->arrowType() == arrow)
                return button;
        return nullptr;
    }

    // Holds every file the tests write. QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir folder_;
    // Created in initTestCase and shared by all tests.
    std::shared_ptr<PanelOwner> owner_;
};

TESSALY_GUI_TEST_MAIN(PreviewPanelTest)
#include "gui_preview_panel.moc"
