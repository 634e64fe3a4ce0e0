#include "ui/ResultFeed.h"

#include "ui/ResultListController.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>

namespace tessaly {

namespace {

// A join never takes fewer items than this, nor fewer than one per kRowsPerJoinedItem rows in the
// list: each costs a pass over all rows, so a join has to bring in enough to keep up with the stream,
// the more the longer the list.
constexpr size_t kLeastJoin = 1000;
constexpr size_t kRowsPerJoinedItem = 200;
// The main thread spends at most about 1 part in kWaitFactor + 1 of the stream's time joining.
constexpr qint64 kWaitFactor = 4;

} // namespace

ResultFeed::ResultFeed(ResultListController *results, QObject *parent)
    : QObject(parent), results_(results), joinLimit_(std::numeric_limits<size_t>::max())
{
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, &ResultFeed::joinPending);
    connect(results_, &ResultListController::arrangedObjectsAboutToChange, this, &ResultFeed::listWillChange);
}

void ResultFeed::addObjects(const std::vector<CacheItemPtr> &items)
{
    if (items.empty())
        return;
    if (wait_.isActive() || !pending_.empty() || isHeldBack()) {
        pending_.insert(pending_.end(), items.begin(), items.end());
        if (!wait_.isActive())
            wait_.start(kHoldBackMs);
        return;
    }
    waitAfterJoin(join(items));
}

void ResultFeed::listWillChange()
{
    if (!results_->isReplacingContent())
        return;
    pending_.clear();
    wait_.stop();
}

void ResultFeed::joinPending()
{
    if (pending_.empty())
        return;
    if (isHeldBack()) {
        wait_.start(kHoldBackMs);
        return;
    }
    const size_t count = std::min(pending_.size(), joinLimit_);
    std::vector<CacheItemPtr> joining(std::make_move_iterator(pending_.begin()),
                                      std::make_move_iterator(pending_.begin() + qsizetype(count)));
    pending_.erase(pending_.begin(), pending_.begin() + qsizetype(count));
    const qint64 spent = join(joining);
    if (spent > kJoinBudgetNs) {
        const size_t leastJoin =
            std::max(kLeastJoin, results_->arrangedObjects().size() / kRowsPerJoinedItem);
        joinLimit_ = std::max(leastJoin, size_t(double(count) * double(kJoinBudgetNs) / double(spent)));
    } else if (count == joinLimit_)
        joinLimit_ = joinLimit_ <= std::numeric_limits<size_t>::max() / 2 ? joinLimit_ * 2 : joinLimit_;
    // A backlog goes on in the next turn of the loop, once the window has painted.
    if (!pending_.empty())
        wait_.start(0);
    else
        waitAfterJoin(spent);
}

bool ResultFeed::isHeldBack() const
{
    return holdBack_ && holdBack_();
}

qint64 ResultFeed::join(const std::vector<CacheItemPtr> &items)
{
    QElapsedTimer clock;
    clock.start();
    results_->addObjects(items);
    return clock.nsecsElapsed();
}

void ResultFeed::waitAfterJoin(qint64 joinNs)
{
    const qint64 waitMs = std::min<qint64>(kLongestWaitMs, joinNs * kWaitFactor / 1'000'000);
    wait_.start(int(waitMs));
}

} // namespace tessaly
