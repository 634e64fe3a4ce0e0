/*
 * Keeps search results in two orders. content_ holds them in the order they came, each with a
 * rising arrival number. arranged_ holds them in the current sort order, with each row's arrival
 * number and, for a numeric ordering, its key. Each change runs inside announce, which records its
 * kind and rows in change_, applies it and carries the selection over through movedIndex between
 * arrangedObjectsAboutToChange and arrangedObjectsChanged. Additions are merged in. A new order
 * sorts inline when the list is small, otherwise on sorter_, and comes back through
 * takeSortedItems. Dropped vectors are freed on releaseQueue_, and growAhead swaps in storage that
 * prepareRoom reserved there.
 */
#include "ui/ResultListController.h"

#include "platform/MainQueue.h"
#include "ui/ReleaseOperation.h"

#include <QPointer>

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace tessaly {

namespace {

using Release = ReleaseOperation<std::vector<CacheItemPtr>, std::vector<CacheItemPtr>>;

// Runs a function on a queue thread.
class CallOperation : public Operation {
public:
    explicit CallOperation(std::function<void()> call) : call_(std::move(call)) {}
    void main() override { call_(); }

private:
    std::function<void()> call_;
};

} // namespace

// Each order the sorter finishes is applied through takeSortedItems.
ResultListController::ResultListController(QObject *parent)
    : QObject(parent), sorter_([this](SortedItems sorted) { takeSortedItems(std::move(sorted)); })
{
}

ResultListController::~ResultListController() = default;

// Rebuilds the arranged rows from content_ in one inline sort whose cancel check never fires, so
// its result is always there to dereference. When asked, it also writes the inverse permutation.
// An order of [2,0,1] puts content 2 in row 0, so rowOfContent becomes [1,2,0].
void ResultListController::arrangeContent(std::vector<quint32> *rowOfContent)
{
    arrangedBy_ = ResultOrdering(sortDescriptors_);
    const size_t count = content_.size();
    const std::vector<quint32> order = *arrangedBy_.sortedOrder(content_, [] { return false; });
    arranged_.resize(count);
    arrangedArrival_.resize(count);
    // Keys are kept only for an ordering with a numeric key. Otherwise arrangedKeys_ stays empty,
    // and the other methods test for that.
    arrangedKeys_.resize(arrangedBy_.hasNumericKey() ? count : 0);
    for (size_t row = 0; row < count; ++row) {
        arranged_[row] = content_[order[row]];
        arrangedArrival_[row] = contentArrival_[order[row]];
        if (!arrangedKeys_.empty())
            arrangedKeys_[row] = arrangedBy_.keyOf(*arranged_[row]);
    }
    if (rowOfContent) {
        rowOfContent->resize(count);
        for (size_t row = 0; row < count; ++row)
            (*rowOfContent)[order[row]] = quint32(row);
    }
}

// Maps a row from before the change recorded in change_ to its row after it, or to -1 for a row
// that is gone. Outside a change the kind is None, and every row maps to itself.
qsizetype ResultListController::movedIndex(qsizetype oldIndex) const
{
    // Where a row of the rows before the newcomers stands once they are in.
    const auto afterNewcomers = [this](qsizetype row) {
        // change_.rows lists, in ascending order, the old row each newcomer went before. An old
        // row moves down by the number of newcomers placed at or above it, so rows [1,1,3] send
        // old row 1 to 3 and leave old row 0 at 0.
        return row + (std::upper_bound(change_.rows.begin(), change_.rows.end(), row) - change_.rows.begin());
    };
    switch (change_.kind) {
    case ChangeKind::None:
        return oldIndex;
    case ChangeKind::Replace:
        return -1;
    case ChangeKind::Insert:
        return afterNewcomers(oldIndex);
    // change_.rows holds the removed rows in ascending order. With rows [2,5], row 5 maps to -1
    // and row 4 becomes 3.
    case ChangeKind::Remove: {
        const auto at = std::lower_bound(change_.rows.begin(), change_.rows.end(), oldIndex);
        return at != change_.rows.end() && *at == oldIndex ? -1 : oldIndex - (at - change_.rows.begin());
    }
    // The old row's arrival number finds its content index by binary search, which works because
    // contentArrival_ stays ascending. An item in the sorted part takes its sorted row, shifted by
    // the newcomers merged after the sort. An item that came in while a background sort ran takes
    // the row the merge gave it.
    case ChangeKind::Rearrange: {
        if (oldIndex < 0 || size_t(oldIndex) >= change_.oldArrival.size())
            return -1;
        const Arrival arrival = change_.oldArrival[size_t(oldIndex)];
        const size_t content =
            size_t(std::lower_bound(contentArrival_.begin(), contentArrival_.end(), arrival) -
                   contentArrival_.begin());
        if (content < change_.rowOfContent.size())
            return afterNewcomers(change_.rowOfContent[content]);
        return change_.newcomerRows[content - change_.rowOfContent.size()];
    }
    }
    return -1;
}

template <typename Apply> void ResultListController::announce(ChangeKind kind, Apply apply)
{
    // Rows do not survive a Replace, so the selected items are remembered by address. Afterwards
    // every row that holds one of them is selected.
    std::unordered_set<const CacheItemInterface *> selectedItems;
    if (kind == ChangeKind::Replace) {
        for (qsizetype index : selection_)
            selectedItems.insert(arranged_[size_t(index)].get());
    }
    // change_ starts with empty row lists, so apply fills in only what its kind needs. change_ is
    // cleared only after arrangedObjectsChanged, so handlers of that signal can still map old rows
    // through movedIndex.
    change_ = {kind, {}, {}, {}, {}};
    emit arrangedObjectsAboutToChange();
    apply();

    IndexSet selection;
    if (kind == ChangeKind::Replace) {
        for (size_t row = 0; row < arranged_.size() && !selectedItems.empty(); ++row)
            if (selectedItems.count(arranged_[row].get()))
                selection.insert(qsizetype(row));
    } else {
        for (qsizetype index : selection_)
            if (const qsizetype moved = movedIndex(index); moved >= 0)
                selection.insert(moved);
    }
    emit arrangedObjectsChanged();
    change_ = {};
    // selectionIndexesChanged follows arrangedObjectsChanged, and is emitted only when the
    // remapping altered the set.
    if (selection != selection_) {
        selection_ = std::move(selection);
        emit selectionIndexesChanged();
    }
}

void ResultListController::setContent(std::vector<CacheItemPtr> content)
{
    forgetBackgroundSort();
    // Room made for the old content would be too large or too small for the new.
    ++roomRequest_;
    roomPending_ = false;
    // The current room is released as well, so the next growAhead finds none and asks for room
    // sized to the new content.
    releaseQueue_.addOperation(std::make_shared<ReleaseOperation<Room>>(std::exchange(room_, {})));
    announce(ChangeKind::Replace, [&] {
        // The old content and old rows are freed on the release queue. Arrival numbers restart at
        // 0, and the whole new content is sorted inline, whatever its size.
        releaseQueue_.addOperation(std::make_shared<Release>(std::exchange(content_, std::move(content)),
                                                             std::exchange(arranged_, {})));
        contentArrival_.resize(content_.size());
        std::iota(contentArrival_.begin(), contentArrival_.end(), Arrival(0));
        nextArrival_ = Arrival(content_.size());
        arrangeContent(nullptr);
    });
}

void ResultListController::addObjects(const std::vector<CacheItemPtr> &items)
{
    if (items.empty())
        return;
    // Storage is made ready before the change begins, so the pushes and the merge below rarely
    // have to reallocate.
    growAhead(items.size());
    announce(ChangeKind::Insert, [&] {
        const size_t firstNew = content_.size();
        for (const CacheItemPtr &item : items) {
            content_.push_back(item);
            // Arrival numbers only rise, which keeps contentArrival_ sorted for the binary
            // searches in movedIndex and in removal.
            contentArrival_.push_back(nextArrival_++);
        }
        mergeIntoArrangement(firstNew);
    });
}

// Readies the vectors for incoming more rows. With 800 rows and 200 incoming, needed is 1000 and
// ample is 1250. The || chain stops at the first vector that grew, so one call moves at most one
// vector. The others grow in later calls, or during the change itself if they are full.
void ResultListController::growAhead(size_t incoming)
{
    const size_t needed = content_.size() + incoming;
    const size_t ample = needed + needed / 4;
    bool roomMissing = false;
    const auto grow = [&](auto &rows, auto &room) {
        using Rows = std::remove_reference_t<decltype(rows)>;
        if (rows.capacity() >= ample)
            return false;
        if (room.capacity() < needed) {
            Rows().swap(room); // too small by now, or never made
            roomMissing = true;
            // Without room, a vector that would grow in this change anyway grows here, as ever.
            if (rows.capacity() >= needed)
                return false;
            rows.reserve(std::max(ample, 2 * rows.capacity()));
            return true;
        }
        // Room reserved ahead of time takes the rows. The vectors swap, and the old buffer is
        // freed on releaseQueue_.
        room.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        rows.swap(room);
        releaseQueue_.addOperation(std::make_shared<ReleaseOperation<Rows>>(std::exchange(room, Rows())));
        return true;
    };
    grow(content_, room_.content) || grow(contentArrival_, room_.contentArrival) ||
        grow(arranged_, room_.arranged) || grow(arrangedArrival_, room_.arrangedArrival) ||
        (arrangedBy_.hasNumericKey() && grow(arrangedKeys_, room_.arrangedKeys));
    // Asks for room of at least twice the current content capacity, with pages touched up to the
    // needed rows.
    if (roomMissing)
        prepareRoom(std::max(ample, 2 * content_.capacity()), needed);
}

// Only one request runs at a time. On a queue thread it reserves capacity for each vector and
// writes one byte every 4096 bytes up to rows elements; 1000 elements of 8 bytes are touched at 0
// and 4096. The room is posted back, and kept only if the controller still exists and setContent
// has not bumped roomRequest_ in the meantime.
void ResultListController::prepareRoom(size_t capacity, size_t rows)
{
    if (roomPending_)
        return;
    roomPending_ = true;
    const bool keyed = arrangedBy_.hasNumericKey();
    const auto prepare = [capacity, rows, keyed, request = roomRequest_, list = QPointer(this)] {
        Room room;
        const auto make = [capacity, rows](auto &storage) {
            storage.reserve(capacity);
            // One write a page puts the page in place; pages past the rows there are now stay
            // untouched, and take no memory until rows come.
            auto *bytes = reinterpret_cast<volatile char *>(storage.data());
            for (size_t at = 0; at < rows * sizeof(storage[0]); at += 4096)
                bytes[at] = 0;
        };
        make(room.content);
        make(room.arranged);
        make(room.contentArrival);
        make(room.arrangedArrival);
        if (keyed)
            make(room.arrangedKeys);
        MainQueue::post([list, request, room = std::make_shared<Room>(std::move(room))]() mutable {
            if (!list || list->roomRequest_ != request)
                return;
            list->roomPending_ = false;
            list->room_ = std::move(*room);
        });
    };
    releaseQueue_.addOperation(std::make_shared<CallOperation>(prepare));
}

// Merges the content_ entries from firstContent on into the arranged rows. The newcomers are first
// sorted among themselves, and stable_sort keeps ties in arrival order. Each newcomer's insertion
// point goes into change_.rows and its final row into change_.newcomerRows.
void ResultListController::mergeIntoArrangement(size_t firstContent)
{
    const size_t oldCount = arranged_.size(), added = content_.size() - firstContent;
    struct Newcomer {
        CacheItemPtr item;
        size_t content;
        ResultOrdering::Key key;
    };
    std::vector<Newcomer> batch;
    batch.reserve(added);
    for (size_t content = firstContent; content < content_.size(); ++content)
        batch.push_back({content_[content], content, arrangedBy_.keyOf(*content_[content])});
    std::stable_sort(batch.begin(), batch.end(), [this](const Newcomer &a, const Newcomer &b) {
        return arrangedBy_.compare(*a.item, a.key, *b.item, b.key) < 0;
    });

    // Merged from the back, so that each old item moves once. Each newcomer goes after the items
    // already there that tie with it, before the rows in [from, readEnd). Where the order has a number,
    // the keys decide almost always: they are read one after the other, back from where the last
    // newcomer went, so that the search reads the very rows that move next and no row twice, at the
    // speed of a sequential read. Texts are searched for galloping, as each comparison costs.
    const bool keyed = arrangedBy_.hasNumericKey();
    const auto goesBefore = [&](const Newcomer &newcomer, size_t row) {
        if (keyed) {
            if (const int byKey = arrangedBy_.compareKeys(newcomer.key, arrangedKeys_[row]); byKey != 0)
                return byKey < 0;
        }
        return arrangedBy_.compare(*newcomer.item, newcomer.key, *arranged_[row],
                                   keyed ? arrangedKeys_[row] : ResultOrdering::Key()) < 0;
    };
    // For text orderings it gallops back from readEnd. With readEnd 100 it tests rows 99, 97, 94
    // and 89. If the newcomer does not go before 89, it searches [90, 94) by halves.
    const auto placeOf = [&](const Newcomer &newcomer, size_t readEnd) {
        size_t from = readEnd;
        if (keyed) {
            while (from > 0 && goesBefore(newcomer, from - 1))
                --from;
            return from;
        }
        size_t low = readEnd;
        for (size_t step = 1; low > 0 && goesBefore(newcomer, low - 1); step *= 2) {
            from = low - 1;
            low = from > step ? from - step : 0;
        }
        while (low < from) {
            const size_t middle = low + (from - low) / 2;
            if (goesBefore(newcomer, middle))
                from = middle;
            else
                low = middle + 1;
        }
        return from;
    };
    std::vector<qsizetype> &rows = change_.rows;
    rows.resize(added);
    arranged_.resize(oldCount + added);
    arrangedArrival_.resize(oldCount + added);
    if (keyed)
        arrangedKeys_.resize(oldCount + added);
    change_.newcomerRows.resize(added);
    size_t write = oldCount + added, readEnd = oldCount;
    // Worked through: for old rows [10,20,30] and newcomers [15,25], 25 finds from 2. Row 30 moves
    // to 4 and 25 lands at 3. Then 15 finds from 1, row 20 moves to 2 and 15 lands at 1. The
    // result is [10,15,20,25,30] with rows [1,2].
    for (size_t i = added; i-- > 0;) {
        const size_t from = placeOf(batch[i], readEnd);
        rows[i] = qsizetype(from);
        std::move_backward(arranged_.begin() + from, arranged_.begin() + readEnd, arranged_.begin() + write);
        std::move_backward(arrangedArrival_.begin() + from, arrangedArrival_.begin() + readEnd,
                           arrangedArrival_.begin() + write);
        if (keyed)
            std::move_backward(arrangedKeys_.begin() + from, arrangedKeys_.begin() + readEnd,
                               arrangedKeys_.begin() + write);
        write -= readEnd - from + 1;
        readEnd = from;
        arranged_[write] = std::move(batch[i].item);
        arrangedArrival_[write] = contentArrival_[batch[i].content];
        if (keyed)
            arrangedKeys_[write] = batch[i].key;
        // Indexed by arrival offset, so movedIndex can look a newcomer up from its content index.
        change_.newcomerRows[batch[i].content - firstContent] = qsizetype(write);
    }
}

// Out-of-range indexes are ignored. The sweep below relies on the rows coming ascending and
// without repeats. Items leave content_ by their arrival numbers, so removing a row also takes its
// item out of content_.
void ResultListController::removeObjectsAtArrangedObjectIndexes(const IndexSet &indexes)
{
    std::vector<qsizetype> rows;
    for (qsizetype index : indexes)
        if (index >= 0 && size_t(index) < arranged_.size())
            rows.push_back(index);
    if (rows.empty())
        return;
    // True when the shown order is not the wanted one. The cancelled sort is then restarted on the
    // reduced content once the removal is done.
    const bool sorting = forgetBackgroundSort();
    announce(ChangeKind::Remove, [&] {
        std::vector<Arrival> removed;
        removed.reserve(rows.size());
        for (qsizetype row : rows)
            removed.push_back(arrangedArrival_[size_t(row)]);
        std::sort(removed.begin(), removed.end());

        size_t kept = 0;
        for (size_t i = 0; i < content_.size(); ++i) {
            if (std::binary_search(removed.begin(), removed.end(), contentArrival_[i]))
                continue;
            content_[kept] = std::move(content_[i]);
            contentArrival_[kept++] = contentArrival_[i];
        }
        content_.resize(kept);
        contentArrival_.resize(kept);

        kept = 0;
        auto next = rows.begin();
        for (size_t i = 0; i < arranged_.size(); ++i) {
            if (next != rows.end() && *next == qsizetype(i)) {
                ++next;
                continue;
            }
            arranged_[kept] = std::move(arranged_[i]);
            arrangedArrival_[kept] = arrangedArrival_[i];
            if (!arrangedKeys_.empty())
                arrangedKeys_[kept] = arrangedKeys_[i];
            ++kept;
        }
        arranged_.resize(kept);
        arrangedArrival_.resize(kept);
        if (!arrangedKeys_.empty())
            arrangedKeys_.resize(kept);
        change_.rows = std::move(rows);
    });
    if (sorting)
        startBackgroundSort();
}

void ResultListController::removeObjects(const std::vector<CacheItemPtr> &items)
{
    std::unordered_set<const CacheItemInterface *> gone;
    gone.reserve(items.size());
    for (const CacheItemPtr &item : items)
        gone.insert(item.get());
    // Rows are found in ascending order, so inserting at the end hint keeps the set ordered
    // cheaply.
    IndexSet rows;
    // Every row of an item goes, also where the same item stands in more than one row.
    for (size_t row = 0; row < arranged_.size(); ++row)
        if (gone.contains(arranged_[row].get()))
            rows.insert(rows.end(), qsizetype(row));
    removeObjectsAtArrangedObjectIndexes(rows);
}

// Equal descriptors change nothing. Above a size limit that depends on whether the ordering has a
// numeric key, the sort runs in the background and the rows keep their old order until
// takeSortedItems. Smaller lists are rearranged inline.
void ResultListController::setSortDescriptors(std::vector<SortDescriptor> descriptors)
{
    if (descriptors == sortDescriptors_)
        return;
    sortDescriptors_ = std::move(descriptors);
    forgetBackgroundSort();
    const ResultOrdering ordering(sortDescriptors_);
    if (content_.size() > (ordering.hasNumericKey() ? kInlineNumericSortLimit : kInlineSortLimit)) {
        startBackgroundSort();
        return;
    }
    announce(ChangeKind::Rearrange, [this] {
        change_.oldArrival = arrangedArrival_;
        arrangeContent(&change_.rowOfContent);
    });
}

bool ResultListController::forgetBackgroundSort()
{
    // A finished sort whose order is still on its way counts too.
    sorter_.cancel();
    // The return value tells whether the order shown differs from the one asked for.
    return arrangedBy_.descriptors() != sortDescriptors_;
}

void ResultListController::startBackgroundSort()
{
    sorter_.sort(content_, contentArrival_, ResultOrdering(sortDescriptors_));
}

// Only additions leave a running sort in place, because removal, replacement and new descriptors
// cancel it. So the sorted items are the first rowOfItem.size() of content_, and later arrivals
// are merged in as newcomers. The old rows are freed on the release queue.
void ResultListController::takeSortedItems(SortedItems sorted)
{
    announce(ChangeKind::Rearrange, [&] {
        arrangedBy_ = ResultOrdering(sortDescriptors_);
        change_.oldArrival = std::exchange(arrangedArrival_, std::move(sorted.arrivals));
        arrangedKeys_ = std::move(sorted.keys);
        change_.rowOfContent = std::move(sorted.rowOfItem);
        releaseQueue_.addOperation(std::make_shared<Release>(
            std::vector<CacheItemPtr>(), std::exchange(arranged_, std::move(sorted.items))));
        // What came in while the sort ran joins as a batch would.
        if (change_.rowOfContent.size() < content_.size())
            mergeIntoArrangement(change_.rowOfContent.size());
    });
}

void ResultListController::setSelectionIndexes(IndexSet indexes)
{
    // Indexes outside the current rows are dropped, and the signal fires only when the set
    // actually changes.
    std::erase_if(indexes,
                  [this](qsizetype index) { return index < 0 || size_t(index) >= arranged_.size(); });
    if (indexes == selection_)
        return;
    selection_ = std::move(indexes);
    emit selectionIndexesChanged();
}

std::vector<CacheItemPtr> ResultListController::selectedObjects() const
{
    std::vector<CacheItemPtr> selected;
    selected.reserve(selection_.size());
    // The items come in the iteration order of selection_, one per selected row.
    for (qsizetype index : selection_)
        selected.push_back(arranged_[size_t(index)]);
    return selected;
}

} // namespace tessaly
