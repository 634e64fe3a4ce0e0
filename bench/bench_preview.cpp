// Times the side preview in the real window: from a selection change to the picture in the pane, for
// a 4,000 × 4,000 JPEG, a 50-page PDF and a 5 MB text file, each kept as a body file of its own, and
// the longest time the main thread went without running its loop meanwhile.
// Usage: bench_preview [ROUNDS]   (default 5)
#include "app/MainInterface.h"
#include "app/TessalyAppDelegate.h"
#include "cachewriter/MediaFiles.h"
#include "platform/widgets/ApplicationMain.h"
#include "platform/widgets/ImageView.h"
#include "support/ItemsWithBodies.h"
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

QByteArray largeJpeg()
{
    QImage image(4000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 4000);
    gradient.setColorAt(0, Qt::darkCyan);
    gradient.setColorAt(1, Qt::darkMagenta);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QByteArray largeText()
{
    QByteArray text;
    for (int line = 0; text.size() < 5 << 20; ++line)
        text +=
            "function step" + QByteArray::number(line) + "(state) { return state.map(x => x * 2 + 1); }\n";
    return text;
}

struct Timing {
    qint64 toPicture = 0;
    qint64 longestStall = 0;
};

// Selects the row, then runs the loop until the pane shows a picture, noting the longest gap between
// two turns of the loop.
Timing timeSelection(TessalyAppDelegate &delegate, qsizetype row)
{
    QElapsedTimer clock, sinceTurn;
    Timing timing;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { timing.longestStall = std::max(timing.longestStall, sinceTurn.restart()); });
    ticker.start();
    clock.start();
    sinceTurn.start();
    delegate.searchController().results()->setSelectionIndexes({row});
    timing.longestStall = std::max(timing.longestStall, sinceTurn.restart());
    while (delegate.sidePreviewController().imageView()->image().isNull() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    timing.toPicture = clock.elapsed();
    timing.longestStall = std::max(timing.longestStall, sinceTurn.elapsed());
    return timing;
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
    const struct {
        const char *label;
        QString name, type;
        QByteArray body;
    } kinds[] = {
        {"JPEG 4000x4000", QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"), largeJpeg()},
        {"PDF of 50 pages", QStringLiteral("manual.pdf"), QStringLiteral("application/pdf"),
         MediaFiles::pdfPages(50)},
        {"text of 5 MB", QStringLiteral("bundle.js"), QStringLiteral("application/javascript"), largeText()},
    };
    std::vector<CacheItemPtr> content;
    for (const auto &kind : kinds)
        content.push_back(items.make(BodyKind::DatabaseFile, kind.name, kind.type, kind.body).item);

    const std::shared_ptr<TessalyAppDelegate> delegate = loadMainInterface();
    finishLaunching(delegate);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    for (size_t k = 0; k < std::size(kinds); ++k) {
        qint64 worstPicture = 0, worstStall = 0, totalPicture = 0;
        for (int round = 0; round < rounds; ++round) {
            // A fresh list each round, so that the same item is asked for again.
            delegate->searchController().results()->setSelectionIndexes({});
            delegate->searchController().results()->setContent({content[k]});
            const Timing timing = timeSelection(*delegate, 0);
            totalPicture += timing.toPicture;
            worstPicture = std::max(worstPicture, timing.toPicture);
            worstStall = std::max(worstStall, timing.longestStall);
        }
        const QSize picture = delegate->sidePreviewController().imageView()->image().size();
        std::printf(
            "%-16s picture after %4lld ms on average (worst %4lld ms); longest main-thread stall %3lld ms; "
            "picture %dx%d for a pane of %d px\n",
            kinds[k].label, totalPicture / rounds, worstPicture, worstStall, picture.width(),
            picture.height(), delegate->sidePreviewController().lastSize().value_or(0));
    }
    return 0;
}
