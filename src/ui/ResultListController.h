#pragma once

#include "cache/CacheItemInterface.h"
#include "platform/OperationQueue.h"
#include "ui/ResultOrdering.h"
#include "ui/ResultSorter.h"

#include <QObject>
#include <QString>

#include <set>
#include <vector>

namespace tessaly {

using IndexSet = std::set<qsizetype>;

// The result list: its content in the order added, the same items arranged by the sort descriptors
// (a stable order: equal items keep the order in which they were added), and the selection as
// indexes into the arranged items. A change of the arrangement keeps the selected items selected.
// Every change is announced before (will...) and after (...Changed) it is made; while the change is
// announced as made, movedIndex() tells where each earlier row went.
// Adding a batch sorts the batch and merges it in one pass from the back: each row after the first
// newcomer's place moves up once, in a sequential move of a few bytes per row (a few milliseconds at a
// million rows), so a list that grows by hundreds of thousands stays quick to update; the items that new
// content replaces are let go on a thread of the list's own, and a long list is sorted by a ResultSorter
// (sortDescriptors() is then the order asked for, which the arrangement takes once the sort is done).
// Threads: main thread.
class ResultListController : public QObject {
    Q_OBJECT
public:
    // Longer lists are sorted on a thread of their own, and arranged once that is done; until then the
    // list keeps its order. Numbers are sorted far quicker than texts.
    static constexpr size_t kInlineSortLimit = 20000;
    static constexpr size_t kInlineNumericSortLimit = 50000;

    explicit ResultListController(QObject *parent = nullptr);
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
    // During a change: true when it only adds rows, so that every row stays and the count grows.
    bool isAddingRows() const { return change_.kind == ChangeKind::Insert; }
    // During the announcement of a made change: where the row that stood at oldIndex stands now; -1
    // when it was removed (or all content was replaced).
    qsizetype movedIndex(qsizetype oldIndex) const;

signals:
    void arrangedObjectsAboutToChange();
    void arrangedObjectsChanged();
    void selectionIndexesChanged();

private:
    enum class ChangeKind { None, Replace, Insert, Rearrange, Remove };
    // How the rows moved in the change being announced.
    struct Change {
        ChangeKind kind = ChangeKind::None;
        // Insert, Rearrange: the row (of the rows before the newcomers came) before which each newcomer
        // went, ascending. Remove: the removed old rows.
        std::vector<qsizetype> rows;
        // Rearrange: the arrival number of each old row; the row in the new order of each of the first
        // content items (before newcomers); the final row of each newcomer after them, in content order.
        std::vector<Arrival> oldArrival;
        std::vector<quint32> rowOfContent;
        std::vector<qsizetype> newcomerRows;
    };

    // Sorts all of content_ into arranged_ by sortDescriptors_, here and now.
    void arrangeContent(std::vector<quint32> *rowOfContent);
    // Grows one of the vectors that hold a row each before it runs full. They grow alike, and growing
    // them all in one change, as they would if let alone, takes longer than a frame once they hold
    // hundreds of thousands of rows: one a change, with room ahead, spreads the work. The larger
    // storage is made on the release thread, its pages touched there, so that the change only moves
    // the rows over: the first touches of a fresh block of megabytes take longer than the moves.
    void growAhead(size_t incoming);
    // Has storage for capacity rows made on the release thread, the first rows' pages touched,
    // unless that is under way.
    void prepareRoom(size_t capacity, size_t rows);
    // Puts the content items from firstContent on into the arrangement, as newcomers of the change.
    void mergeIntoArrangement(size_t firstContent);
    // Drops a sort still running; true when one was.
    bool forgetBackgroundSort();
    void startBackgroundSort();
    // Arranges by the sorted first content items and merges what came in meanwhile.
    void takeSortedItems(SortedItems sorted);
    // Runs change between the two announcements and carries the selection over by movedIndex().
    template <typename Apply> void announce(ChangeKind kind, Apply apply);

    std::vector<CacheItemPtr> content_;
    // The arrival number of each content item.
    std::vector<Arrival> contentArrival_;
    std::vector<CacheItemPtr> arranged_;
    std::vector<Arrival> arrangedArrival_;
    // The numeric key of each arranged item when the order starts with a number, else empty.
    std::vector<ResultOrdering::Key> arrangedKeys_;
    Arrival nextArrival_ = 0;
    // Where replaced items are let go: ending hundreds of thousands of items takes a while.
    OperationQueue releaseQueue_;
    // Larger storage for the row vectors, each taken by the change that grows its vector.
    struct Room {
        std::vector<CacheItemPtr> content, arranged;
        std::vector<Arrival> contentArrival, arrangedArrival;
        std::vector<ResultOrdering::Key> arrangedKeys;
    };
    Room room_;
    // Counts the storage asked for; a room that comes back for an older request, or for content
    // since replaced, is let go.
    quint64 roomRequest_ = 0;
    bool roomPending_ = false;
    // The order asked for, and the order that arranged_ follows (another while a sort runs).
    std::vector<SortDescriptor> sortDescriptors_;
    ResultOrdering arrangedBy_;
    ResultSorter sorter_;
    IndexSet selection_;
    Change change_;
};

} // namespace tessaly
