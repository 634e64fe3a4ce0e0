/*
 * Shared machinery of every viewer: it strips keyboard focus, starts and cancels the background
 * load, keeps a spinner centred over the viewer while loading, and caps picture sizes at the
 * largest screen.
 */
#include "platform/widgets/PreviewViewer.h"

#include "platform/widgets/ProgressIndicator.h"

#include <QGuiApplication>
#include <QScreen>

namespace tessaly {

namespace {
constexpr int spinnerSize = 32;
}

PreviewViewer::PreviewViewer(PreviewKind kind, QWidget *parent) : QWidget(parent), kind_(kind)
{
    setFocusPolicy(Qt::NoFocus);
}

PreviewViewer::~PreviewViewer() = default;

void PreviewViewer::cancelLoading()
{
    load_.cancel();
    showSpinner(false);
}

void PreviewViewer::keepKeysForThePanel()
{
    for (QWidget *child : findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
}

void PreviewViewer::showSpinner(bool shown)
{
    // The spinner is made the first time it must show; hiding it before then does nothing.
    if (!spinner_) {
        if (!shown)
            return;
        spinner_ = new ProgressIndicator(this);
        spinner_->setFixedSize(spinnerSize, spinnerSize);
    }
    spinner_->setVisible(shown);
    if (shown) {
        // Centred: for a 200×100 viewer, the 32-pixel spinner sits at (84, 34). Raising it keeps
        // it above the children the viewer has by then.
        spinner_->move((width() - spinnerSize) / 2, (height() - spinnerSize) / 2);
        spinner_->raise();
        spinner_->startAnimation();
    } else {
        spinner_->stopAnimation();
    }
}

QSize PreviewViewer::largestScreenPixels()
{
    // Starting from 1×1 gives a usable size even with no screens. Width and height grow
    // separately: screens of 2560×1440 and 1080×1920 give 2560×1920. A 1920×1080 screen at ratio 2
    // counts as 3840×2160.
    QSize largest(1, 1);
    for (const QScreen *screen : QGuiApplication::screens())
        largest = largest.expandedTo(screen->size() * screen->devicePixelRatio());
    return largest;
}

void PreviewViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (spinner_)
        spinner_->move((width() - spinnerSize) / 2, (height() - spinnerSize) / 2);
}

} // namespace tessaly
