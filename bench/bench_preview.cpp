// Times the side preview in the real window: from a selection change to the picture in the pane, for
// a 4,000 × 4,000 JPEG, a 50-page PDF and a 5 MB text file, each kept as a body file of its own, and
// the longest time the main thread went without running its loop meanwhile. Then the preview window
// the same way, from its opening to its content shown, for an 8,000 × 8,000 JPEG, a 200 MB text and a
// 300-page PDF kept as body files, and a JPEG of about 50 MB kept inside its WebKit record (whose
// preview file is a copy).
// Usage: bench_preview [ROUNDS]   (default 5)
#include "app/MainInterface.h"
#include "app/TessalyAppDelegate.h"
#include "cachewriter/MediaFiles.h"
#include "platform/widgets/ApplicationMain.h"
#include "platform/widgets/ImageView.h"
#include "platform/widgets/PageColumn.h"
#include "platform/widgets/PdfViewer.h"
#include "platform/widgets/PreviewPanel.h"
#include "platform/widgets/PreviewViewer.h"
#include "support/ItemsWithBodies.h"
#include "support/MainThreadStalls.h"
#include "support/PrivateHome.h"
#include "ui/ResultListController.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <cstdio>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

QByteArray jpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

QByteArray largeJpeg(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, Qt::darkCyan);
    gradient.setColorAt(1, Qt::darkMagenta);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return jpeg(image, 90);
}

// Noise compresses badly: a photograph's worth of bytes on a smaller canvas.
QByteArray noisyJpeg(qsizetype atLeast)
{
    QImage image(4600, 4600, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xFF000000u | ((state = state * 1664525u + 1013904223u) >> 8);
    }
    QByteArray bytes = jpeg(image, 100);
    // Padding after the picture's end is ignored by decoders, as a camera's trailer is.
    if (bytes.size() < atLeast)
        bytes += QByteArray(atLeast - bytes.size(), '\0');
    return bytes;
}

QByteArray largeText(qsizetype size)
{
    QByteArray text;
    for (int line = 0; text.size() < size; ++line)
        text +=
            "function step" + QByteArray::number(line) + "(state) { return state.map(x => x * 2 + 1); }\n";
    return text;
}

struct Timing {
    qint64 toPicture = 0;
    qint64 longestStall = 0;
};

// Does what starts it, then runs the loop until shown() holds, noting the longest gap between two
// turns of the loop.
Timing timeUntil(const std::function<void()> &start, const std::function<bool()> &shown)
{
    QElapsedTimer clock;
    MainThreadStalls stalls;
    clock.start();
    start();
    while (!shown() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return {clock.elapsed(), stalls.longest()};
}

// The preview window's content is on screen: the viewer is done loading, and a document shows its
// first page.
bool previewWindowShowsContent()
{
    const PreviewViewer *viewer = PreviewPanel::sharedPreviewPanel()->currentViewer();
    if (!viewer || viewer->isLoading())
        return false;
    const auto *pdf = qobject_cast<const PdfViewer *>(viewer);
    return !pdf || pdf->pages()->isRendered(0);
}

struct Kind {
    const char *label;
    QString name, type;
    QByteArray body;
    BodyKind where = BodyKind::DatabaseFile;
};

void report(const Kind &kind, const std::vector<Timing> &timings, const QString &shown)
{
    qint64 worstPicture = 0, worstStall = 0, totalPicture = 0;
    for (const Timing &timing : timings) {
        totalPicture += timing.toPicture;
        worstPicture = std::max(worstPicture, timing.toPicture);
        worstStall = std::max(worstStall, timing.longestStall);
    }
    std::printf(
        "%-24s shown after %4lld ms on average (worst %4lld ms); longest main-thread stall %3lld ms; %s\n",
        kind.label, totalPicture / qint64(timings.size()), worstPicture, worstStall, qPrintable(shown));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString home = usePrivateHome();
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    ItemsWithBodies items(home + QStringLiteral("/Safari"));
    const Kind sidePreviewKinds[] = {
        {"JPEG 4000x4000", QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"), largeJpeg(4000)},
        {"PDF of 50 pages", QStringLiteral("manual.pdf"), QStringLiteral("application/pdf"),
         MediaFiles::pdfPages(50)},
        {"text of 5 MB", QStringLiteral("bundle.js"), QStringLiteral("application/javascript"),
         largeText(5 << 20)},
    };
    const Kind windowKinds[] = {
        {"JPEG 8000x8000", QStringLiteral("poster.jpg"), QStringLiteral("image/jpeg"), largeJpeg(8000)},
        {"text of 200 MB", QStringLiteral("dump.txt"), QStringLiteral("text/plain"), largeText(200 << 20)},
        {"PDF of 300 pages", QStringLiteral("book.pdf"), QStringLiteral("application/pdf"),
         MediaFiles::pdfPages(300)},
        {"inline WebKit JPEG 50 MB", QStringLiteral("camera.jpg"), QStringLiteral("image/jpeg"),
         noisyJpeg(50 << 20), BodyKind::WebKitInline},
    };
    const auto makeItem = [&items](const Kind &kind) {
        return items.make(kind.where, kind.name, kind.type, kind.body).item;
    };

    const std::shared_ptr<TessalyAppDelegate> delegate = loadMainInterface();
    finishLaunching(delegate);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::printf("Side preview, from a selection to the picture in the pane:\n");
    for (const Kind &kind : sidePreviewKinds) {
        const CacheItemPtr item = makeItem(kind);
        std::vector<Timing> timings;
        for (int round = 0; round < rounds; ++round) {
            // A fresh list each round, so that the same item is asked for again.
            delegate->searchController().results()->setSelectionIndexes({});
            delegate->searchController().results()->setContent({item});
            timings.push_back(
                timeUntil([&] { delegate->searchController().results()->setSelectionIndexes({0}); },
                          [&] { return !delegate->sidePreviewController().imageView()->image().isNull(); }));
        }
        const QSize picture = delegate->sidePreviewController().imageView()->image().size();
        report(kind, timings,
               QStringLiteral("picture %1x%2 for a pane of %3 px")
                   .arg(picture.width())
                   .arg(picture.height())
                   .arg(delegate->sidePreviewController().lastSize().value_or(0)));
    }

    std::printf("Preview window, from its opening to its content shown:\n");
    PreviewPanel *panel = PreviewPanel::sharedPreviewPanel();
    for (const Kind &kind : windowKinds) {
        const CacheItemPtr item = makeItem(kind);
        delegate->searchController().results()->setContent({item});
        delegate->searchController().results()->setSelectionIndexes({0});
        std::vector<Timing> timings;
        for (int round = 0; round < rounds; ++round) {
            timings.push_back(timeUntil([&] { delegate->togglePreviewPanel(); }, previewWindowShowsContent));
            const PreviewViewer *viewer = panel->currentViewer();
            if (round + 1 == rounds)
                report(kind, timings,
                       QStringLiteral("%1 viewer").arg(viewer ? viewer->metaObject()->className() : "no"));
            delegate->togglePreviewPanel();
            while (panel->window()->isVisible())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    return 0;
}
