/*
 * Sorts a snapshot of a list's items on an operation queue and posts the result back to the main
 * thread. sort() first cancels, which raises the generation. It then points State at the caller's
 * vectors and calls takeSlice. takeSlice copies kItemsPerTurn item pointers per turn of the main
 * loop and posts itself again until every item is taken, then queues a SortOperation. The
 * operation orders the items, builds SortedItems off the main thread and hands them to a callback.
 * That callback posts them to the main thread, where State::done runs only if the generation is
 * still the one the sort started with.
 */
#include "ui/ResultSorter.h"

#include "platform/MainQueue.h"
#include "platform/OperationQueue.h"
#include "ui/ReleaseOperation.h"

namespace tessaly {

namespace {

class SortOperation : public Operation {
public:
    using Finished = std::function<void(SortedItems sorted)>;

    SortOperation(std::vector<CacheItemPtr> items, std::vector<Arrival> arrivals, ResultOrdering ordering,
                  Finished finished)
        : items_(std::move(items)), arrivals_(std::move(arrivals)), ordering_(std::move(ordering)),
          finished_(std::move(finished))
    {
    }

    void main() override
    {
        // sortedOrder polls isCancelled while it works; an empty answer means this sort was
        // cancelled, and nothing is posted.
        const std::optional<std::vector<quint32>> order =
            ordering_.sortedOrder(items_, [this] { return isCancelled(); });
        if (!order)
            return;
        // Built here, the main thread only swaps it in: a million items would take it a while.
        SortedItems sorted;
        // rowOfItem is the inverse of the order. For order [2, 0, 1], item 2 goes to row 0, so
        // rowOfItem becomes [1, 2, 0].
        const size_t count = order->size();
        sorted.items.resize(count);
        sorted.arrivals.resize(count);
        sorted.rowOfItem.resize(count);
        // Keys are worked out only when the first descriptor is a number; an empty vector tells
        // the receiver there are none.
        sorted.keys.resize(ordering_.hasNumericKey() ? count : 0);
        for (size_t row = 0; row < count; ++row) {
            const quint32 index = (*order)[row];
            // items_ is not read again after this loop, so each pointer is moved out rather than
            // copied.
            sorted.items[row] = std::move(items_[index]);
            sorted.arrivals[row] = arrivals_[index];
            sorted.rowOfItem[index] = quint32(row);
            if (!sorted.keys.empty())
                sorted.keys[row] = ordering_.keyOf(*sorted.items[row]);
        }
        // A cancel that arrives while the result is being built drops it here. A later cancel is
        // caught by the generation check on the main thread.
        if (!isCancelled())
            finished_(std::move(sorted));
    }

private:
    std::vector<CacheItemPtr> items_;
    std::vector<Arrival> arrivals_;
    const ResultOrdering ordering_;
    Finished finished_;
};

} // namespace

// What the sorter and the turns of its sorts share; read and changed on the main thread only.
struct ResultSorter::State : std::enable_shared_from_this<State> {
    // Takes over the next slice of the items; once all are there, starts the sort.
    void takeSlice()
    {
        // With count 120000 and kItemsPerTurn 50000, the turns end at 50000, 100000 and then
        // 120000 items.
        const size_t end = std::min(count, taken.size() + kItemsPerTurn);
        // The pointers are copied from the caller's vector, which is why that vector must keep its
        // elements in place until the sort is done.
        taken.insert(taken.end(), items->begin() + qsizetype(taken.size()), items->begin() + qsizetype(end));
        if (taken.size() < count) {
            // The post holds State weakly and remembers the generation, so a slice still pending
            // for a superseded sort does nothing.
            MainQueue::post([state = weak_from_this(), wanted = generation] {
                if (const std::shared_ptr<State> alive = state.lock(); alive && alive->generation == wanted)
                    alive->takeSlice();
            });
            return;
        }
        // taken is handed over and left empty. Arrivals are copied only up to count, so elements
        // appended after sort() are left out of both.
        queue.addOperation(std::make_shared<SortOperation>(
            std::exchange(taken, {}),
            std::vector<Arrival>(arrivals->begin(), arrivals->begin() + qsizetype(count)), ordering,
            [state = weak_from_this(), wanted = generation](SortedItems sorted) {
                MainQueue::post([state, wanted, sorted = std::move(sorted)]() mutable {
                    const std::shared_ptr<State> alive = state.lock();
                    // If State is gone, the result is simply dropped along with the lambda.
                    if (alive && alive->generation == wanted)
                        alive->done(std::move(sorted));
                    else if (alive) // a stale million items are let go where they were made
                        alive->queue.addOperation(
                            std::make_shared<ReleaseOperation<SortedItems>>(std::move(sorted)));
                });
            }));
    }

    Done done;
    // Raised by every cancel(), and therefore by every sort(). Each posted step compares the value
    // it captured against this one.
    quint64 generation = 0;
    // The sort being taken over.
    const std::vector<CacheItemPtr> *items = nullptr;
    const std::vector<Arrival> *arrivals = nullptr;
    // The item count when sort() was called; anything appended later is not taken.
    size_t count = 0;
    // The items copied over so far. On a cancel, cancel() hands any partial set to the queue to be
    // let go there.
    std::vector<CacheItemPtr> taken;
    ResultOrdering ordering;
    OperationQueue queue;
};

ResultSorter::ResultSorter(Done done) : state_(std::make_shared<State>())
{
    state_->done = std::move(done);
}

ResultSorter::~ResultSorter()
{
    // A SortOperation checks isCancelled() between its steps, so a sort in progress can end
    // without posting a result.
    state_->queue.cancelAllOperations();
}

void ResultSorter::sort(const std::vector<CacheItemPtr> &items, const std::vector<Arrival> &arrivals,
                        ResultOrdering ordering)
{
    // Makes any earlier sort stale and releases its partial slices before the new one begins.
    cancel();
    State &state = *state_;
    state.items = &items;
    state.arrivals = &arrivals;
    state.count = items.size();
    state.taken.reserve(items.size());
    state.ordering = std::move(ordering);
    state.takeSlice();
}

void ResultSorter::cancel()
{
    State &state = *state_;
    ++state.generation;
    state.queue.cancelAllOperations();
    // Releasing a large set of shared items here would hold up the main thread, so a
    // ReleaseOperation frees them on the queue.
    if (!state.taken.empty())
        state.queue.addOperation(
            std::make_shared<ReleaseOperation<std::vector<CacheItemPtr>>>(std::exchange(state.taken, {})));
}

} // namespace tessaly
