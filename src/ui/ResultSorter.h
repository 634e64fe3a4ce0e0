#pragma once

#include "ui/ResultOrdering.h"

#include <functional>
#include <memory>
#include <vector>

namespace tessaly {

// The number that a list gives each item as it arrives, rising with each; numbering starts afresh
// with new content, so that it never runs out.
using Arrival = quint32;

// Items put in order off the main thread, ready to take the place of an arrangement.
struct SortedItems {
    // The items in their new order, each with the arrival number it was given with.
    std::vector<CacheItemPtr> items;
    std::vector<Arrival> arrivals;
    // Each item's ResultOrdering::keyOf() when the order starts with a number, else empty.
    std::vector<ResultOrdering::Key> keys;
    // The new row of each item, by the index at which it was given.
    std::vector<quint32> rowOfItem;
};

// Sorts a list's items on a thread of its own, so that a long list never holds up the window, and
// hands the sorted items to the main thread. The items are taken over in slices, one per turn of the
// main loop: taking a million shared items at once would hold the window up by itself. Only the
// latest sort's result is handed over: a newer sort or a cancel makes an older one's stale, and no
// result comes once the sorter is gone.
// Threads: main thread; done is called on it.
class ResultSorter {
public:
    using Done = std::function<void(SortedItems sorted)>;
    // How many items are taken over in one turn of the main loop.
    static constexpr size_t kItemsPerTurn = 50000;

    explicit ResultSorter(Done done);
    ~ResultSorter();
    ResultSorter(const ResultSorter &) = delete;
    ResultSorter &operator=(const ResultSorter &) = delete;

    // Sorts the items as they are now, each given with its arrival number, by ordering. Until the
    // result is handed over or the sort is cancelled, both vectors must stay, and keep their present
    // elements in place; elements may be appended.
    void sort(const std::vector<CacheItemPtr> &items, const std::vector<Arrival> &arrivals,
              ResultOrdering ordering);
    // Makes a sort that has not handed its result over yet stale.
    void cancel();

private:
    struct State;

    std::shared_ptr<State> state_;
};

} // namespace tessaly
