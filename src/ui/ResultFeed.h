#pragma once

#include "cache/CacheItemInterface.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace tessaly {

class ResultListController;

// Hands the batches of a search run to the result list without letting a stream of them freeze the
// window. A batch that finds the feed idle joins the list at once; the batches that come in while
// the list digests a join wait and then join together, in the order they came, as one change of
// the list. Each change costs the list and the table a pass over all rows, and the loop handles
// the batches that piled up during one pass back to back: a change per batch would keep the main
// thread busy for longer than a frame. The wait grows with what a join costs (up to kLongestWaitMs),
// and a join is cut to what fits kJoinBudgetNs; the rest joins in the next turns of the loop.
// A join waits while holdBack answers true (a repaint of the table is due): the join and the repaint
// each take a good part of a frame, and have to fall into different turns of the loop.
// Batches still waiting when the list's content is replaced are dropped with the content they were
// meant for.
// Threads: main thread.
class ResultFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int kLongestWaitMs = 25;
    static constexpr qint64 kJoinBudgetNs = 6'000'000;
    // How long a held back join waits before it asks again.
    static constexpr int kHoldBackMs = 1;

    explicit ResultFeed(ResultListController *results, QObject *parent = nullptr);

    // Appends the items, after every item added before, in their order.
    void addObjects(const std::vector<CacheItemPtr> &items);
    // Whether items are waiting to join the list.
    bool hasPendingObjects() const { return !pending_.empty(); }
    // Asked before each join; a join waits a moment while it answers true.
    void setHoldBack(std::function<bool()> holdBack) { holdBack_ = std::move(holdBack); }

private:
    void listWillChange();
    void joinPending();
    bool isHeldBack() const;
    // Adds the items to the list; answers how long that took, in nanoseconds.
    qint64 join(const std::vector<CacheItemPtr> &items);
    // Lets the next batches wait after a join that took joinNs.
    void waitAfterJoin(qint64 joinNs);

    ResultListController *results_;
    std::vector<CacheItemPtr> pending_;
    // How many waiting items one join takes; learnt from the joins that went over the budget.
    size_t joinLimit_;
    std::function<bool()> holdBack_;
    QTimer wait_;
};

} // namespace tessaly
