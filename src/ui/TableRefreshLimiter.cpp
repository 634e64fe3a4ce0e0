#include "ui/TableRefreshLimiter.h"

#include <QAbstractItemView>
#include <QEvent>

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
    if (watched == viewport_ && event->type() == QEvent::Paint)
        sincePaint_.start();
    return false;
}

void TableRefreshLimiter::modelChanged()
{
    if (resumeTimer_.isActive() || !sincePaint_.isValid() || sincePaint_.elapsed() >= kIntervalMs)
        return;
    viewport_->setUpdatesEnabled(false);
    resumeTimer_.start(int(kIntervalMs - sincePaint_.elapsed()));
}

void TableRefreshLimiter::resume()
{
    // Enabling updates repaints the whole area once.
    viewport_->setUpdatesEnabled(true);
}

} // namespace tessaly
