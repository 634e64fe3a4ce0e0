#pragma once

#include "cache/CacheItemInterface.h"

#include <QtGlobal>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tessaly {

// The item properties that a list can be ordered by.
enum class SortKey { Filename, Url, Type, Size, Date };

// One key of a list's order.
struct SortDescriptor {
    SortKey key = SortKey::Date;
    bool ascending = true;
    bool operator==(const SortDescriptor &) const = default;
};

// The order of items by a list of sort descriptors, the first deciding first. A missing date comes
// before every date; sizes of either signedness compare by value; texts compare without regard to
// case. Items that tie on every descriptor keep the order in which they are given.
// Threads: a value; any thread. Each item is read through its properties, so the items must be
// complete.
class ResultOrdering {
public:
    using CancelTest = std::function<bool()>;

    // What the first descriptor orders by, when it is a number: worked out once per item, in eight
    // bytes, as there may be a million. Keys order as the numbers do; the rare equal keys of different
    // numbers (at the ends of the range) are told apart by the numbers themselves.
    using Key = quint64;

    ResultOrdering() = default;
    explicit ResultOrdering(std::vector<SortDescriptor> descriptors);

    const std::vector<SortDescriptor> &descriptors() const { return descriptors_; }
    // Whether the first descriptor orders by a number, so that keyOf() gives it.
    bool hasNumericKey() const;
    // The first descriptor's number for item; a zero key when it orders by a text.
    Key keyOf(const CacheItemInterface &item) const;
    // Negative, zero or positive as left comes before, ties with or comes after right; each key is
    // its item's keyOf().
    int compare(const CacheItemInterface &left, Key leftKey, const CacheItemInterface &right,
                Key rightKey) const;
    // For an order by a number: what compare() answers for items whose keys differ, without reading
    // the items; zero for equal keys, which compare() has to tell apart.
    int compareKeys(Key leftKey, Key rightKey) const;

    // The indexes of items in this order (ties in the order given). None once isCancelled answers
    // yes, which it is asked between the steps of the work.
    std::optional<std::vector<quint32>> sortedOrder(std::span<const CacheItemPtr> items,
                                                    const CancelTest &isCancelled) const;

private:
    // compare() for the first descriptor's number.
    int compareNumbers(const CacheItemInterface &left, Key leftKey, const CacheItemInterface &right,
                       Key rightKey) const;

    std::vector<SortDescriptor> descriptors_;
};

} // namespace tessaly
