#include "ui/ResultListController.h"

#include <algorithm>
#include <unordered_set>

namespace tessaly {

namespace {

template <typename T> int threeWay(const T &left, const T &right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

bool isUnsigned(const QVariant &number)
{
    const int type = number.typeId();
    return type == QMetaType::ULongLong || type == QMetaType::ULong || type == QMetaType::UInt;
}

// Sizes come as signed or unsigned 64-bit numbers; neither conversion alone orders both kinds.
int compareSizes(const QVariant &left, const QVariant &right)
{
    const bool leftUnsigned = isUnsigned(left), rightUnsigned = isUnsigned(right);
    if (leftUnsigned == rightUnsigned)
        return leftUnsigned ? threeWay(left.toULongLong(), right.toULongLong())
                            : threeWay(left.toLongLong(), right.toLongLong());
    const qint64 signedValue = (leftUnsigned ? right : left).toLongLong();
    const int order =
        signedValue < 0 ? -1 : threeWay(quint64(signedValue), (leftUnsigned ? left : right).toULongLong());
    return leftUnsigned ? -order : order;
}

int compareByKey(const CacheItemInterface &left, const CacheItemInterface &right, const QString &key)
{
    if (key == QLatin1String("date")) {
        const QDateTime a = left.date(), b = right.date();
        if (!a.isValid() || !b.isValid())
            return threeWay(a.isValid(), b.isValid());
        return threeWay(a, b);
    }
    if (key == QLatin1String("size"))
        return compareSizes(left.size(), right.size());
    if (key == QLatin1String("filename"))
        return left.filename().compare(right.filename(), Qt::CaseInsensitive);
    if (key == QLatin1String("url"))
        return left.url().compare(right.url(), Qt::CaseInsensitive);
    if (key == QLatin1String("type"))
        return left.type().compare(right.type(), Qt::CaseInsensitive);
    return 0;
}

} // namespace

bool ResultListController::lessThan(const CacheItemPtr &left, const CacheItemPtr &right) const
{
    for (const SortDescriptor &descriptor : sortDescriptors_) {
        const int order = compareByKey(*left, *right, descriptor.key);
        if (order != 0)
            return descriptor.ascending ? order < 0 : order > 0;
    }
    return false;
}

void ResultListController::arrangeContent()
{
    arranged_ = content_;
    std::stable_sort(arranged_.begin(), arranged_.end(),
                     [this](const CacheItemPtr &a, const CacheItemPtr &b) { return lessThan(a, b); });
}

template <typename Arrange> void ResultListController::rearrange(Arrange arrange)
{
    std::unordered_set<const CacheItemInterface *> selected;
    for (qsizetype index : selection_)
        selected.insert(arranged_[size_t(index)].get());

    emit arrangedObjectsAboutToChange();
    arrange();
    IndexSet selection;
    if (!selected.empty()) {
        for (size_t index = 0; index < arranged_.size(); ++index)
            if (selected.count(arranged_[index].get()))
                selection.insert(qsizetype(index));
    }
    const bool selectionChanged = selection != selection_;
    selection_ = std::move(selection);
    emit arrangedObjectsChanged();
    if (selectionChanged)
        emit selectionIndexesChanged();
}

void ResultListController::setContent(std::vector<CacheItemPtr> content)
{
    rearrange([&] {
        content_ = std::move(content);
        arrangeContent();
    });
}

void ResultListController::addObjects(const std::vector<CacheItemPtr> &items)
{
    if (items.empty())
        return;
    rearrange([&] {
        content_.insert(content_.end(), items.begin(), items.end());
        // The list is already arranged: sorting the newcomers and merging them in keeps a batch's
        // cost to its own size, and the merge puts them after equal items that came earlier.
        const auto less = [this](const CacheItemPtr &a, const CacheItemPtr &b) { return lessThan(a, b); };
        const auto middle = arranged_.insert(arranged_.end(), items.begin(), items.end());
        std::stable_sort(middle, arranged_.end(), less);
        std::inplace_merge(arranged_.begin(), arranged_.begin() + (arranged_.size() - items.size()),
                           arranged_.end(), less);
    });
}

void ResultListController::removeObjectsAtArrangedObjectIndexes(const IndexSet &indexes)
{
    std::unordered_set<const CacheItemInterface *> removed;
    for (qsizetype index : indexes)
        if (index >= 0 && size_t(index) < arranged_.size())
            removed.insert(arranged_[size_t(index)].get());
    if (removed.empty())
        return;
    const auto isRemoved = [&](const CacheItemPtr &item) { return removed.count(item.get()) != 0; };
    rearrange([&] {
        std::erase_if(content_, isRemoved);
        std::erase_if(arranged_, isRemoved);
    });
}

void ResultListController::setSortDescriptors(std::vector<SortDescriptor> descriptors)
{
    if (descriptors == sortDescriptors_)
        return;
    sortDescriptors_ = std::move(descriptors);
    rearrange([this] { arrangeContent(); });
}

void ResultListController::setSelectionIndexes(IndexSet indexes)
{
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
    for (qsizetype index : selection_)
        selected.push_back(arranged_[size_t(index)]);
    return selected;
}

} // namespace tessaly
