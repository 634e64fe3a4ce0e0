#pragma once

#include "cache/CacheItemInterface.h"

#include <QObject>
#include <QString>

#include <set>
#include <vector>

namespace tessaly {

// One key of the list's order. Keys are the item properties "filename", "url", "type", "size" and
// "date"; an unknown key leaves the order as it is. A missing date comes before every date.
struct SortDescriptor {
    QString key;
    bool ascending = true;
    bool operator==(const SortDescriptor &) const = default;
};

using IndexSet = std::set<qsizetype>;

// The result list: its content in the order added, the same items arranged by the sort descriptors
// (a stable order: equal items keep the order in which they were added), and the selection as
// indexes into the arranged items. A change of the arrangement keeps the selected items selected.
// Every change is announced before (will...) and after (...Changed) it is made.
// Threads: main thread.
class ResultListController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<CacheItemPtr> &content() const { return content_; }
    void setContent(std::vector<CacheItemPtr> content);
    // Appends the items in their order.
    void addObjects(const std::vector<CacheItemPtr> &items);
    // Indexes out of range are ignored.
    void removeObjectsAtArrangedObjectIndexes(const IndexSet &indexes);

    const std::vector<CacheItemPtr> &arrangedObjects() const { return arranged_; }
    const std::vector<SortDescriptor> &sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<SortDescriptor> descriptors);

    const IndexSet &selectionIndexes() const { return selection_; }
    // Indexes out of range are dropped.
    void setSelectionIndexes(IndexSet indexes);
    // In arranged order.
    std::vector<CacheItemPtr> selectedObjects() const;

signals:
    void arrangedObjectsAboutToChange();
    void arrangedObjectsChanged();
    void selectionIndexesChanged();

private:
    bool lessThan(const CacheItemPtr &left, const CacheItemPtr &right) const;
    void arrangeContent();
    // Makes a new arrangement and carries the selected items over to it.
    template <typename Arrange> void rearrange(Arrange arrange);

    std::vector<CacheItemPtr> content_;
    std::vector<CacheItemPtr> arranged_;
    std::vector<SortDescriptor> sortDescriptors_;
    IndexSet selection_;
};

} // namespace tessaly
