/*
 * Builds the panel's window: a bar, hidden at first, with the step buttons and the position label,
 * above a stacked layout that holds the transition picture, the loading spinner and, once one is
 * set, the viewer. The page shown follows one rule in setViewer, setLoading and hideTransition:
 * the transition comes first, then the viewer, then the spinner while it turns. So a viewer or
 * spinner that arrives during the zoom waits behind the picture until hideTransition. Buttons,
 * keys and closing decide nothing here; each becomes a stepRequested, closeRequested or keyPressed
 * signal for the panel.
 */
#include "platform/widgets/PreviewPanelWindow.h"

#include "platform/widgets/ProgressIndicator.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// The parent takes ownership of the button. Without focus, a click leaves the keyboard focus on
// the window, so the arrow keys keep reaching keyPressEvent.
QToolButton *stepButton(Qt::ArrowType arrow, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// Members are made in the header's declaration order. bar_ comes before the buttons and label, and
// loading_ before spinner_, so each parent exists before its children. content_ has no parent
// until it is added to the outer layout at the end.
PreviewPanelWindow::PreviewPanelWindow()
    : QWidget(nullptr, Qt::Tool), bar_(new QWidget(this)),
      previousButton_(stepButton(Qt::LeftArrow, QStringLiteral("Previous item (Left Arrow)"), bar_)),
      nextButton_(stepButton(Qt::RightArrow, QStringLiteral("Next item (Right Arrow)"), bar_)),
      positionLabel_(new QLabel(bar_)), content_(new QStackedLayout), transition_(new QLabel(this)),
      loading_(new QWidget(this)), spinner_(new ProgressIndicator(loading_))
{
    // The panel is no main window: closing the main window still ends the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The window itself takes the focus, since the buttons and viewers refuse it; otherwise no key
    // would reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);

    auto *barLayout = new QHBoxLayout(bar_);
    barLayout->setContentsMargins(6, 4, 6, 4);
    barLayout->addWidget(previousButton_);
    barLayout->addWidget(nextButton_);
    barLayout->addWidget(positionLabel_);
    barLayout->addStretch();
    // Stays hidden until setPosition sees more than one item.
    bar_->hide();
    connect(previousButton_, &QToolButton::clicked, this, [this] { emit stepRequested(-1); });
    connect(nextButton_, &QToolButton::clicked, this, [this] { emit stepRequested(1); });

    transition_->setAlignment(Qt::AlignCenter);
    // Overrides the pixmap's own minimum size, so a large transition picture cannot stop the
    // window from being zoomed down past it.
    transition_->setMinimumSize(1, 1);
    // The transition label is the first page, and so the current one until another is chosen; the
    // viewer, added later, becomes the third page.
    content_->addWidget(transition_);
    spinner_->setFixedSize(32, 32);
    auto *loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    content_->addWidget(loading_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addLayout(content_, 1);
}

PreviewPanelWindow::~PreviewPanelWindow() = default;

void PreviewPanelWindow::setViewer(std::unique_ptr<PreviewViewer> viewer)
{
    viewer_ = std::move(viewer);
    // Resetting viewer_ first destroys any old viewer, which also takes it out of the stack.
    if (viewer_) {
        content_->addWidget(viewer_.get());
        if (!transitionShown_)
            content_->setCurrentWidget(viewer_.get());
    }
}

// Stopping only halts the spinner and leaves the page as it is; the page changes when setViewer
// brings the viewer forward.
void PreviewPanelWindow::setLoading(bool loading)
{
    if (loading)
        spinner_->startAnimation();
    else
        spinner_->stopAnimation();
    if (loading && !transitionShown_)
        content_->setCurrentWidget(loading_);
}

bool PreviewPanelWindow::isLoading() const
{
    return spinner_->isAnimating();
}

// With index 0 and count 3, the bar shows, the label reads "1 of 3", Previous is disabled and Next
// is enabled. With a count of 1, the bar is hidden.
void PreviewPanelWindow::setPosition(qsizetype index, qsizetype count)
{
    bar_->setVisible(count > 1);
    positionLabel_->setText(QStringLiteral("%1 of %2").arg(index + 1).arg(count));
    previousButton_->setEnabled(index > 0);
    nextButton_->setEnabled(index + 1 < count);
}

QString PreviewPanelWindow::positionText() const
{
    // isVisible() is also false while the window itself is hidden, so the text is empty then, as
    // well as with a single item.
    return bar_->isVisible() ? positionLabel_->text() : QString();
}

void PreviewPanelWindow::showTransition(const QPixmap &picture)
{
    transitionShown_ = true;
    transition_->setPixmap(picture);
    content_->setCurrentWidget(transition_);
}

void PreviewPanelWindow::hideTransition()
{
    transitionShown_ = false;
    transition_->clear();
    // With neither a viewer nor a turning spinner, the cleared transition label stays current and
    // the content area shows nothing.
    if (viewer_)
        content_->setCurrentWidget(viewer_.get());
    else if (isLoading())
        content_->setCurrentWidget(loading_);
}

void PreviewPanelWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    // Steps are sent even at the first or last item; the panel decides whether a step applies.
    case Qt::Key_Left:
        emit stepRequested(-1);
        break;
    case Qt::Key_Right:
        emit stepRequested(1);
        break;
    case Qt::Key_Escape:
    case Qt::Key_Space:
        emit closeRequested();
        break;
    default:
        emit keyPressed(event);
        break;
    }
}

void PreviewPanelWindow::closeEvent(QCloseEvent *event)
{
    // The panel ends its control before the window goes; the window always lets itself be closed, so
    // that closing every window (quitting) is never stopped by it.
    emit closeRequested();
    QWidget::closeEvent(event);
}

} // namespace tessaly
