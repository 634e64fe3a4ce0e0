#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QAbstractItemView;

namespace tessaly {

// Lets a view's rows repaint at most once per interval while its model keeps changing: while hundreds
// of thousands of results stream in, a repaint after every batch would keep the main thread busy
// painting. A repaint waits at least kLeastWaitMs after a change, so that input is handled between the
// two, and isRepaintDue() lets whoever changes the model keep a change as far from a repaint. Between
// two repaints the view's area shows its last picture; every other widget (the search field, the count
// text) repaints as usual.
// Threads: main thread.
class TableRefreshLimiter : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 40;
    // The least wait between a change and the repaint.
    static constexpr int kLeastWaitMs = 1;
    // The longest time between two repaints while changes come in every turn of the loop.
    static constexpr int kLongestGapMs = 2 * kIntervalMs;
    // How long a repaint counts as due at most: a window that is not on screen never repaints.
    static constexpr int kLongestDueMs = 20;

    // The view must have its model set; it owns this.
    explicit TableRefreshLimiter(QAbstractItemView *view);

    // Whether the view is about to repaint or has just repainted: a model change now would fall into
    // the same turn of the loop as the repaint and hold the loop up for both together.
    bool isRepaintDue() const;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void modelChanged();
    void resume();

    QWidget *viewport_;
    QElapsedTimer sincePaint_;
    QElapsedTimer sinceChange_;
    // Runs from the moment updates resume until the view repaints.
    QElapsedTimer sinceResume_;
    QTimer resumeTimer_;
    // Runs from the end of the view's last repaint; not valid while a repaint has not ended yet.
    QElapsedTimer sincePaintEnded_;
};

} // namespace tessaly
