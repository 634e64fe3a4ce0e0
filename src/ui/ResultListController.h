#pragma once

#include "cache/CacheItemInterface.h"
#include "platform/OperationQueue.h"

#include <QObject>
#include <QString>

#include <set>
#include <vector>

namespace tessaly {

// One key of the list's order. Keys are the item properties "filename", "url", "type", "size" and
// "date"; an unknown key leaves the order as it is. A missing date comes before every date; texts
// compare without regard to case.
struct SortDescriptor {
    QString key;
    bool ascending = true;
    bool operator==(const SortDescriptor &) const = default;
};

using IndexSet = std::set<qsizetype>;

// The result list: its content in the order added, the same items arranged by the sort descriptors
// (a stable order: equal items keep the order in which they were added), and the selection as
// indexes into the arranged items. A change of the arrangement keeps the selected items selected.
// Every change is announced before (will...) and after (...Changed) it is made; while the change is
// announced as made, movedIndex() tells where each earlier row went.
// Adding a batch costs in proportion to the batch (its place in the order is searched for, the rows
// after it move up in memory), so a list that grows by hundreds of thousands stays quick to update;
// the items that new content replaces are let go on a thread of the list's own, and a long list is
// sorted by a text there too (sortDescriptors() is then the order asked for, which the arrangement
// takes once the sort is done).
// Threads: main thread.
class ResultListController : public QObject {
    Q_OBJECT
public:
    // Longer lists are sorted by a text on a thread of their own, and arranged once that is done; until
    // then the list keeps its order.
    static constexpr size_t kInlineSortLimit = 20000;

    using QObject::QObject;
    ~ResultListController() override;

    const std::vector<CacheItemPtr> &content() const { return content_; }
    void setContent(std::vector<CacheItemPtr> content);
    // Appends the items in their order.
    void addObjects(const std::vector<CacheItemPtr> &items);
    // Indexes out of range are ignored.
    void removeObjectsAtArrangedObjectIndexes(const IndexSet &indexes);
    // Removes the rows of these items wherever they stand now; items not in the list are ignored.
    // One pass over the list, whatever the number of items.
    void removeObjects(const std::vector<CacheItemPtr> &items);

    const std::vector<CacheItemPtr> &arrangedObjects() const { return arranged_; }
    const std::vector<SortDescriptor> &sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<SortDescriptor> descriptors);

    const IndexSet &selectionIndexes() const { return selection_; }
    // Indexes out of range are dropped.
    void setSelectionIndexes(IndexSet indexes);
    // In arranged order.
    std::vector<CacheItemPtr> selectedObjects() const;

    // During a change: true when it puts new content in place of all rows, so that no row keeps a place.
    bool isReplacingContent() const { return change_.kind == ChangeKind::Replace; }
    // During the announcement of a made change: where the row that stood at oldIndex stands now; -1
    // when it was removed (or all content was replaced).
    qsizetype movedIndex(qsizetype oldIndex) const;

signals:
    void arrangedObjectsAboutToChange();
    void arrangedObjectsChanged();
    void selectionIndexesChanged();

public:
    // What the primary sort descriptor orders by, worked out once per item as it joins the list.
    struct Key {
        quint64 high = 0;
        quint64 low = 0;
        auto operator<=>(const Key &) const = default;
    };

private:
    enum class ChangeKind { None, Replace, Insert, Rearrange, Remove };
    // How the rows moved in the change being announced.
    struct Change {
        ChangeKind kind = ChangeKind::None;
        // Insert: the old row before which each new item went, ascending. Remove: the removed old rows.
        std::vector<qsizetype> rows;
        // Rearrange: the arrival number of each old row, and the new row of each content item.
        std::vector<quint64> oldArrival;
        std::vector<qsizetype> newRowOfContent;
    };

    bool hasNumericKey() const { return numericKey_; }
    // Makes the arrangement follow descriptors (the caller puts the rows in that order).
    void arrangeBy(const std::vector<SortDescriptor> &descriptors);
    Key keyOf(const CacheItemInterface &item) const;
    // Negative, zero or positive as left comes before, ties with or comes after right.
    int compare(const CacheItemInterface &left, const Key &leftKey, const CacheItemInterface &right,
                const Key &rightKey) const;
    // Sorts all of content_ into arranged_ (and arrangedKeys_); gives the new row of each content item.
    void arrangeContent(std::vector<qsizetype> *newRowOfContent);
    // Puts items that follow arrivals from firstArrival on into the arrangement; rows gets the old row
    // before which each went, ascending.
    void mergeIntoArrangement(std::vector<CacheItemPtr>::const_iterator first,
                              std::vector<CacheItemPtr>::const_iterator last, quint64 firstArrival,
                              std::vector<qsizetype> &rows);
    // Drops a sort still running; true when one was.
    bool forgetBackgroundSort();
    void startBackgroundSort();
    // Arranges by the order that a background sort found for the first `sorted` content items.
    void takeBackgroundOrder(size_t sorted, const std::vector<quint32> &order);
    // Runs change between the two announcements and carries the selection over by movedIndex().
    template <typename Apply> void announce(ChangeKind kind, Apply apply);

    std::vector<CacheItemPtr> content_;
    // The arrival number of each content item: rises with every item added, never reused.
    std::vector<quint64> contentArrival_;
    std::vector<CacheItemPtr> arranged_;
    std::vector<quint64> arrangedArrival_;
    // The primary key of each arranged item, for numeric keys only (texts are compared in place).
    std::vector<Key> arrangedKeys_;
    quint64 nextArrival_ = 0;
    // Where replaced items are let go: ending hundreds of thousands of items takes a while.
    OperationQueue releaseQueue_;
    // Where long lists are sorted by a text, which compares slowly; a newer order makes an older
    // sort's result stale.
    OperationQueue sortQueue_;
    quint64 sortGeneration_ = 0;
    // The order asked for, and the order that arranged_ follows (another while a sort runs).
    std::vector<SortDescriptor> sortDescriptors_;
    std::vector<SortDescriptor> arrangedBy_;
    // Whether arrangedBy_ orders first by a number (kept in arrangedKeys_).
    bool numericKey_ = false;
    IndexSet selection_;
    Change change_;
};

} // namespace tessaly
