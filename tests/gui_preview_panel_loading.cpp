// The preview window on bodies that take long to write out or to draw, in the real window: the main
// loop keeps turning while the preview file is written and the picture drawn, and a quit in the
// middle of either ends the application at once and cleanly.

#include "support/AppTestSupport.h"
#include "support/ItemsWithBodies.h"
#include "support/MainThreadStalls.h"
#include "cachewriter/MediaFiles.h"
#include "support/TestFiles.h"

#include "cache/WebKitCacheItem.h"
#include "platform/widgets/PreviewPanel.h"
#include "platform/widgets/PreviewPanelWindow.h"
#include "platform/widgets/PreviewViewer.h"
#include "platform/widgets/TextViewer.h"
#include "ui/ResultListController.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <cstdio>

using namespace tessaly;
using namespace tessaly::cachewriter;
using namespace tessaly::test;

namespace {

const char kChildFlag[] = "--quit-while-loading";

// Far more than the main thread may copy within a frame.
QByteArray largeText()
{
    return QByteArray("a line of a very large text body, as a web page may have its cache keep it\n")
        .repeated(3'000'000);
}

PreviewPanel *panel()
{
    return PreviewPanel::sharedPreviewPanel();
}

void showInPanel(TessalyAppDelegate &delegate, const CacheItemPtr &item)
{
    delegate.searchController().results()->setContent({item});
    delegate.searchController().results()->setSelectionIndexes({0});
    delegate.togglePreviewPanel();
}

// The child: the application as main.cpp runs it, which opens the preview window on the record's
// body and quits with Ctrl+Q while the window still loads; it says on standard output what was
// still under way.
int runChild(int argc, char **argv)
{
    const QString record = QString::fromLocal8Bit(argv[2]);
    return applicationMain(argc, argv, [record] {
        const std::shared_ptr<TessalyAppDelegate> delegate = loadMainInterface();
        QTimer::singleShot(300, delegate->window(), [target = delegate.get(), record] {
            showInPanel(*target, WebKitCacheItem::fromPath(record));
            QTimer::singleShot(30, target->window(), [] {
                const PreviewViewer *viewer = panel()->currentViewer();
                std::printf("writing=%d drawing=%d\n", viewer == nullptr, viewer && viewer->isLoading());
                std::fflush(stdout);
                // The panel has the keys.
                QTest::keyClick(panel()->window(), Qt::Key_Q, Qt::ControlModifier);
            });
        });
        return delegate;
    });
}

} // namespace

class PreviewPanelLoadingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        items_ = std::make_unique<ItemsWithBodies>(home_.path());
        text_ = largeText();
        inlineText_ = items_->make(BodyKind::WebKitInline, QStringLiteral("bundle.txt"),
                                   QStringLiteral("text/plain"), text_);
        QVERIFY(inlineText_.item);
        sidePicture_ =
            items_->make(BodyKind::WebKitSide, QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"),
                         MediaFiles::picture("JPEG", QSize(8000, 8000), Qt::darkGreen));
        QVERIFY(sidePicture_.item);
        // Launched and done with its first search, which replaces the list's content.
        delegate_ = launchAndList();
        QVERIFY(delegate_);
    }

    void cleanup()
    {
        if (panel()->isVisible())
            delegate_->togglePreviewPanel();
        QTRY_VERIFY(!panel()->window()->isVisible());
    }

    // The preview file is written on a worker: the spinner shows, then the text with its cut note.
    void aLargeInlineBodyOpensWithoutBlocking()
    {
        MainThreadStalls stalls;
        showInPanel(*delegate_, inlineText_.item);
        QVERIFY(panel()->isVisible());
        QVERIFY(!panel()->currentViewer());
        QVERIFY(static_cast<PreviewPanelWindow *>(panel()->window())->isLoading());
        QVERIFY(QTest::qWaitFor(
            [] { return panel()->currentViewer() && !panel()->currentViewer()->isLoading(); }, 60000));
        QVERIFY2(stalls.longest() < 250, qPrintable(QString::number(stalls.longest())));
        auto *viewer = static_cast<TextViewer *>(panel()->currentViewer());
        QCOMPARE(viewer->kind(), PreviewKind::Text);
        QCOMPARE(viewer->shownText().size(), TextExcerpt::limit);
        QVERIFY(viewer->findChild<QLabel *>(QStringLiteral("cutNote")));
        QCOMPARE(QFileInfo(inlineText_.item->previewItemPath()).size(), text_.size());
        QVERIFY(!static_cast<PreviewPanelWindow *>(panel()->window())->isLoading());
    }

    // Closed while its file is still being written: the write is given up and its file goes.
    void closingWhileWritingGivesTheWriteUp()
    {
        showInPanel(*delegate_, inlineText_.item);
        QVERIFY(!panel()->currentViewer());
        delegate_->togglePreviewPanel();
        QCOMPARE(inlineText_.item->lockCount(), 0);
        QTest::qWait(200);
        QVERIFY(!QFile::exists(inlineText_.item->previewItemPath()));
        QVERIFY(!panel()->currentViewer());
    }

    void quitWhileLoadingEndsAtOnce_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("underWay");
        QTest::newRow("writing the preview file") << 0 << "writing=1 drawing=0";
        QTest::newRow("drawing the picture") << 1 << "writing=0 drawing=1";
    }

    void quitWhileLoadingEndsAtOnce()
    {
        QFETCH(int, which);
        QFETCH(QString, underWay);
        const CacheItemPtr item = which == 0 ? inlineText_.item : sidePicture_.item;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildFlag), static_cast<WebKitCacheItem *>(item.get())->path()});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(60000));
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        const bool ended = child.waitForFinished(30000);
        if (!ended)
            child.kill();
        const QString said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        QVERIFY2(ended, qPrintable("the application did not end after the quit: " + said));
        QCOMPARE(said, underWay);
        QVERIFY2(sinceQuit.elapsed() < 2000, qPrintable(QString::number(sinceQuit.elapsed())));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

private:
    QTemporaryDir home_;
    std::unique_ptr<ItemsWithBodies> items_;
    QByteArray text_;
    ItemsWithBodies::Made inlineText_, sidePicture_;
    std::shared_ptr<TessalyAppDelegate> delegate_;
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    usePrivateHome();
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication app(argc, argv);
    PreviewPanelLoadingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "gui_preview_panel_loading.moc"
