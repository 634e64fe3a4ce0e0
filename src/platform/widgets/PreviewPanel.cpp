/*
 * Runs the single shared preview panel. Its PreviewPanelWindow zooms open from the item's frame on
 * screen and zooms closed back to it. Items are fetched by index from a weakly held data source,
 * and a viewer is chosen for each item once the item reports ready. A controller may be taken from
 * the application delegate. makeKeyAndOrderFront opens the panel, takes on the controller, reloads
 * data and zooms in; orderOut cancels the viewer, ends control and zooms out before hiding. The
 * shown_ counter tags each item request, so a readiness callback for an item no longer current, or
 * one arriving after close, is dropped.
 */
#include "platform/widgets/PreviewPanel.h"

#include "platform/widgets/ApplicationMain.h"
#include "platform/widgets/PreviewPanelWindow.h"
#include "platform/widgets/PreviewViewerChooser.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScreen>

namespace tessaly {

namespace {

// Milliseconds the zoom runs; transitionSize is the side of the transition picture in pixels.
constexpr int zoomDuration = 180;
constexpr int transitionSize = 128;
constexpr QSize minimumSize(240, 180);

PreviewPanel *&sharedPanel()
{
    // A function-local pointer, so sharedPreviewPanelExists can check for a panel without creating
    // one.
    static PreviewPanel *panel = nullptr;
    return panel;
}

} // namespace

PreviewPanel *PreviewPanel::sharedPreviewPanel()
{
    PreviewPanel *&panel = sharedPanel();
    if (!panel) {
        panel = new PreviewPanel;
        // Its window must go while the application object still exists.
        qAddPostRoutine([] {
            delete sharedPanel();
            // Reset so that sharedPreviewPanelExists reports false afterwards.
            sharedPanel() = nullptr;
        });
    }
    return panel;
}

bool PreviewPanel::sharedPreviewPanelExists()
{
    return sharedPanel() != nullptr;
}

PreviewPanel::PreviewPanel()
    : window_(std::make_unique<PreviewPanelWindow>()),
      zoom_(new QPropertyAnimation(window_.get(), "geometry", this))
{
    zoom_->setDuration(zoomDuration);
    zoom_->setEasingCurve(QEasingCurve::OutCubic);
    connect(window_.get(), &PreviewPanelWindow::stepRequested, this,
            [this](int delta) { setCurrentPreviewItemIndex(index_ + delta); });
    connect(window_.get(), &PreviewPanelWindow::closeRequested, this, &PreviewPanel::orderOut);
    connect(window_.get(), &PreviewPanelWindow::keyPressed, this, &PreviewPanel::keyPressed);
}

PreviewPanel::~PreviewPanel() = default;

PreviewViewer *PreviewPanel::currentViewer() const
{
    return window_->viewer();
}

QWidget *PreviewPanel::window() const
{
    return window_.get();
}

void PreviewPanel::makeKeyAndOrderFront()
{
    if (!open_) {
        QWidget *active = QApplication::activeWindow();
        // The active window is remembered only when it is not the panel, so closing never tries to
        // reactivate the panel itself.
        returnFocusTo_ = active != window_.get() ? active : nullptr;
        // A zoom cut short leaves the transition picture up.
        stopZoom();
        window_->hideTransition();
        open_ = true;
        updateController();
        reloadData();
        // A panel closed before reopens where it was left; the first time, it is centred on the
        // screen.
        const QRect target = geometry_.isValid() ? geometry_ : defaultGeometry();
        const QRect from = sourceFrame();
        // Without a source frame the panel just appears. Otherwise it grows from the item's frame,
        // showing the transition picture until the zoom ends.
        if (from.isNull()) {
            window_->setGeometry(target);
        } else {
            window_->showTransition(transitionPicture());
            window_->setGeometry(from);
            zoom(from, target, [this] { window_->hideTransition(); });
        }
        window_->show();
    }
    // Raised and activated even when it is already open.
    window_->raise();
    window_->activateWindow();
}

void PreviewPanel::orderOut()
{
    if (!open_)
        return;
    open_ = false;
    // Read before item_ is reset below, because the frame is asked for the current item.
    const QRect to = sourceFrame();
    // Mid-zoom the geometry is one step of the animation, so the last resting geometry is kept.
    if (zoom_->state() != QAbstractAnimation::Running)
        geometry_ = window_->geometry();
    if (PreviewViewer *viewer = window_->viewer()) {
        viewer->cancelLoading();
        viewer->stop();
    }
    endControl();
    item_.reset();
    // Raising shown_ drops any readiness callback still pending for the item.
    ++shown_;
    window_->setLoading(false);
    const auto hide = [this] {
        window_->hide();
        window_->hideTransition();
        window_->setViewer(nullptr);
        // Keys go back to the window the panel was opened from, also where no window manager
        // hands the focus on.
        if (returnFocusTo_ && returnFocusTo_->isVisible())
            returnFocusTo_->activateWindow();
    };
    // With no frame to shrink into, or with the window already hidden, it hides at once.
    if (to.isNull() || !window_->isVisible())
        hide();
    else
        zoom(window_->geometry(), to, hide);
}

void PreviewPanel::reloadData()
{
    const auto dataSource = dataSource_.lock();
    // A missing data source means no items, and a negative count is read as zero.
    count_ = dataSource ? std::max<qsizetype>(dataSource->numberOfPreviewItemsInPreviewPanel(this), 0) : 0;
    if (count_ == 0) {
        index_ = 0;
        item_.reset();
        ++shown_;
        window_->setLoading(false);
        window_->setViewer(nullptr);
        window_->setWindowTitle(QString());
        window_->setPosition(0, 0);
        return;
    }
    // The index is clamped to the new count, so a list that shrank keeps showing its last item.
    showItemAt(std::clamp<qsizetype>(index_, 0, count_ - 1));
}

void PreviewPanel::setCurrentPreviewItemIndex(qsizetype index)
{
    // Indices out of range, and the current index, are ignored, so stepping past an end does
    // nothing and the viewer is not rebuilt.
    if (index >= 0 && index < count_ && index != index_)
        showItemAt(index);
}

void PreviewPanel::showItemAt(qsizetype index)
{
    index_ = index;
    window_->setPosition(index_, count_);
    const auto dataSource = dataSource_.lock();
    item_ = dataSource ? dataSource->previewItemAtIndex(this, index_) : nullptr;
    const QString path = item_ ? item_->previewItemURL().toLocalFile() : QString();
    window_->setWindowTitle(QFileInfo(path).fileName());
    window_->setViewer(nullptr);
    if (!item_)
        return;
    // The spinner shows until the item's file is written; its viewer is chosen by the file's content.
    window_->setLoading(true);
    // The QPointer covers a panel deleted before the item is ready. The tag and open_ drop a
    // callback meant for an earlier item or for a closed panel.
    item_->whenPreviewItemReady([self = QPointer<PreviewPanel>(this), shown = ++shown_, path] {
        if (self && shown == self->shown_ && self->open_)
            self->showViewerFor(path);
    });
}

void PreviewPanel::showViewerFor(const QString &path)
{
    window_->setLoading(false);
    window_->setViewer(PreviewViewerChooser::viewerForFile(path));
    PreviewViewer *viewer = window_->viewer();
    // Queued: the viewer reports from inside its own code, and the card replaces it.
    connect(
        viewer, &PreviewViewer::failed, this,
        [this, viewer, path] {
            // Only the viewer that failed is replaced; if the window has moved on to another
            // viewer, the report is ignored.
            if (window_->viewer() == viewer)
                window_->setViewer(PreviewViewerChooser::cardForFile(path));
        },
        Qt::QueuedConnection);
}

void PreviewPanel::updateController()
{
    const auto candidate = std::dynamic_pointer_cast<PreviewPanelController>(applicationDelegate());
    // The same controller, or none before and after, leaves control as it is, so begin is not
    // called twice.
    if (candidate == controller_.lock())
        return;
    endControl();
    // A candidate that declines leaves the panel without a controller.
    if (candidate && candidate->acceptsPreviewPanelControl(this)) {
        controller_ = candidate;
        candidate->beginPreviewPanelControl(this);
    }
}

void PreviewPanel::endControl()
{
    if (const auto controller = controller_.lock())
        controller->endPreviewPanelControl(this);
    // Cleared even when the controller has already gone.
    controller_.reset();
}

QRect PreviewPanel::sourceFrame()
{
    const auto delegate = delegate_.lock();
    return delegate && item_ ? delegate->sourceFrameOnScreenForPreviewItem(this, item_.get()) : QRect();
}

QPixmap PreviewPanel::transitionPicture()
{
    const auto delegate = delegate_.lock();
    if (!delegate || !item_)
        return {};
    // The delegate may narrow content to the part of the icon to show; by default it is the whole
    // square.
    QRect content(0, 0, transitionSize, transitionSize);
    const QIcon icon = delegate->transitionImageForPreviewItem(this, item_.get(), &content);
    return icon.pixmap(transitionSize, transitionSize).copy(content);
}

QRect PreviewPanel::defaultGeometry() const
{
    const QWidget *active = QApplication::activeWindow();
    const QScreen *screen = active ? active->screen() : QGuiApplication::primaryScreen();
    // Falls back to a fixed area when there is no screen.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Example: a 1920x1040 available area gives a centred 1152x624 panel; on a small screen it is
    // never below 240x180.
    const QSize size = (available.size() * 0.6).expandedTo(minimumSize);
    return QRect(available.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

void PreviewPanel::zoom(const QRect &from, const QRect &to, std::function<void()> done)
{
    stopZoom();
    // A row is smaller than the smallest panel.
    window_->setMinimumSize(0, 0);
    zoom_->setStartValue(from);
    zoom_->setEndValue(to);
    // One finished connection is made per zoom. stopZoom removes it, so the done step of a zoom
    // cut short never runs; after done, the minimum size comes back.
    connect(zoom_, &QPropertyAnimation::finished, this, [this, done = std::move(done)] {
        done();
        window_->setMinimumSize(minimumSize);
    });
    zoom_->start();
}

void PreviewPanel::stopZoom()
{
    zoom_->stop();
    // Drops the finished handler of any earlier zoom.
    zoom_->disconnect(this);
    window_->setMinimumSize(minimumSize);
}

void PreviewPanel::keyPressed(QKeyEvent *event)
{
    // Key presses reported by the window are passed to the delegate; with no delegate they are
    // dropped.
    if (const auto delegate = delegate_.lock())
        delegate->handleEvent(this, event);
}

} // namespace tessaly
