#include "ui/TableRefreshLimiter.h"

#include <QAbstractItemView>
#include <QEvent>

#include <algorithm>

namespace tessaly {

TableRefreshLimiter::TableRefreshLimiter(QAbstractItemView *view) : QObject(view), viewport_(view->viewport())
{
    resumeTimer_.setSingleShot(true);
    connect(&resumeTimer_, &QTimer::timeout, this, &TableRefreshLimiter::resume);
    viewport_->installEventFilter(this);
    const QAbstractItemModel *model = view->model();
    connect(model, &QAbstractItemModel::layoutChanged, this, &TableRefreshLimiter::modelChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &TableRefreshLimiter::modelChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TableRefreshLimiter::modelChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &TableRefreshLimiter::modelChanged);
}

bool TableRefreshLimiter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport_ && event->type() == QEvent::Paint) {
        sincePaint_.start();
        sinceResume_.invalidate();
        sincePaintEnded_.invalidate();
        // The first thing the loop does after the repaint.
        QTimer::singleShot(0, this, [this] { sincePaintEnded_.start(); });
    }
    return false;
}

void TableRefreshLimiter::modelChanged()
{
    sinceChange_.start();
    if (resumeTimer_.isActive())
        return;
    // Even when the interval is over, the repaint waits for a later turn of the loop than the change:
    // a change of a long list and a repaint back to back would hold the loop up for their sum.
    const qint64 sincePaint = sincePaint_.isValid() ? sincePaint_.elapsed() : kIntervalMs;
    viewport_->setUpdatesEnabled(false);
    resumeTimer_.start(int(std::max<qint64>(kLeastWaitMs, kIntervalMs - sincePaint)));
}

void TableRefreshLimiter::resume()
{
    // A change that came just before the due time (in the same turn of the loop) puts the repaint off
    // a little: both together would hold the loop up. Changes in every turn put it off at most until
    // kLongestGapMs after the last repaint; a change in the repaint's turn waits for isRepaintDue().
    const bool longOverdue = sincePaint_.isValid() && sincePaint_.elapsed() >= kLongestGapMs;
    if (!longOverdue && sinceChange_.nsecsElapsed() < kLeastWaitMs * 1'000'000) {
        resumeTimer_.start(kLeastWaitMs);
        return;
    }
    // Enabling updates repaints the whole area once.
    viewport_->setUpdatesEnabled(true);
    sinceResume_.start();
}

bool TableRefreshLimiter::isRepaintDue() const
{
    const bool resuming = resumeTimer_.isActive() && resumeTimer_.remainingTime() <= kLeastWaitMs;
    const bool resumed =
        sinceResume_.isValid() && viewport_->isVisible() && sinceResume_.elapsed() < kLongestDueMs;
    // A repaint that has begun and not ended a moment ago.
    const bool painted =
        sincePaint_.isValid() && (!sincePaintEnded_.isValid() || sincePaintEnded_.elapsed() < kLeastWaitMs);
    return resuming || resumed || painted;
}

} // namespace tessaly
