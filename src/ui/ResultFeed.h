#pragma once

#include "cache/CacheItemInterface.h"

#include <QObject>
#include <QTimer>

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
// Batches still waiting when the list's content is replaced are dropped with the content they were
// meant for.
// Threads: main thread.
class ResultFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int kLongestWaitMs = 25;
    static constexpr qint64 kJoinBudgetNs = 6'000'000;

    explicit ResultFeed(ResultListController *results, QObject *parent = nullptr);

    // Appends the items, after every item added before, in their order.
    void addObjects(const std::vector<CacheItemPtr> &items);
    // Whether items are waiting to join the list.
    bool hasPendingObjects() const { return !pending_.empty(); }

private:
    void listWillChange();
    void joinPending();
    // Adds the items to the list; answers how long that took, in nanoseconds.
    qint64 join(const std::vector<CacheItemPtr> &items);
    // Lets the next batches wait after a join that took joinNs.
    void waitAfterJoin(qint64 joinNs);

    ResultListController *results_;
    std::vector<CacheItemPtr> pending_;
    // How many waiting items one join takes; learnt from the joins that went over the budget.
    size_t joinLimit_;
    QTimer wait_;
};

} // namespace tessaly
