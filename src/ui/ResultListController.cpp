#include "ui/ResultListController.h"

#include "platform/MainQueue.h"

#include <QPointer>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <unordered_set>

namespace tessaly {

namespace {

constexpr quint64 kSignBit = quint64(1) << 63;

template <typename T> int threeWay(const T &left, const T &right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

bool isUnsigned(const QVariant &number)
{
    const int type = number.typeId();
    return type == QMetaType::ULongLong || type == QMetaType::ULong || type == QMetaType::UInt;
}

// Sizes come as signed or unsigned 64-bit numbers: negative ones first, then every other by value.
ResultListController::Key sizeKey(const QVariant &size)
{
    if (isUnsigned(size))
        return {1, size.toULongLong()};
    const qint64 value = size.toLongLong();
    return {value < 0 ? 0u : 1u, quint64(value)};
}

// A missing date first, then by time.
ResultListController::Key dateKey(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return {1, quint64(date.toMSecsSinceEpoch()) ^ kSignBit};
}

char16_t foldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// The order of QString::compare without regard to case, reached without folding each character
// through the Unicode tables while both texts are plain ASCII, as URLs nearly always are.
int compareTexts(QStringView left, QStringView right)
{
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t a = left[i].unicode(), b = right[i].unicode();
        if (a == b)
            continue;
        if (a < 0x80 && b < 0x80) {
            const char16_t foldedA = foldAscii(a), foldedB = foldAscii(b);
            if (foldedA != foldedB)
                return foldedA < foldedB ? -1 : 1;
            continue;
        }
        // The rest is compared whole, from the start of the character that differs.
        const qsizetype from = i > 0 && left[i - 1].isHighSurrogate() ? i - 1 : i;
        const int order = left.sliced(from).compare(right.sliced(from), Qt::CaseInsensitive);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    return threeWay(left.size(), right.size());
}

bool isTextKey(const QString &key)
{
    return key == QLatin1String("filename") || key == QLatin1String("url") || key == QLatin1String("type");
}

QString textOf(const CacheItemInterface &item, const QString &key)
{
    if (key == QLatin1String("filename"))
        return item.filename();
    if (key == QLatin1String("url"))
        return item.url();
    return item.type();
}

int compareByKey(const CacheItemInterface &left, const CacheItemInterface &right, const QString &key)
{
    if (key == QLatin1String("date"))
        return threeWay(dateKey(left.date()), dateKey(right.date()));
    if (key == QLatin1String("size"))
        return threeWay(sizeKey(left.size()), sizeKey(right.size()));
    if (isTextKey(key))
        return compareTexts(textOf(left, key), textOf(right, key));
    return 0;
}

// The order of items by the descriptors as content indexes; ties keep the items' order. None once
// isCancelled answers yes.
std::optional<std::vector<quint32>> sortedOrder(const std::vector<CacheItemPtr> &items,
                                                const std::vector<SortDescriptor> &descriptors,
                                                const std::function<bool()> &isCancelled)
{
    const size_t count = items.size();
    std::vector<quint32> order(count);
    std::iota(order.begin(), order.end(), 0u);
    if (descriptors.empty())
        return order;
    // Keys and texts are fetched once, not once per comparison.
    const QString &key = descriptors.front().key;
    std::vector<ResultListController::Key> keys;
    std::vector<QString> texts;
    if (key == QLatin1String("date") || key == QLatin1String("size"))
        keys.resize(count);
    else if (isTextKey(key))
        texts.resize(count);
    for (size_t i = 0; i < count; ++i) {
        if (i % 4096 == 0 && isCancelled())
            return std::nullopt;
        if (!keys.empty())
            keys[i] = key == QLatin1String("date") ? dateKey(items[i]->date()) : sizeKey(items[i]->size());
        else if (!texts.empty())
            texts[i] = textOf(*items[i], key);
    }
    const auto primary = [&](quint32 a, quint32 b) {
        if (!keys.empty())
            return threeWay(keys[a], keys[b]);
        return texts.empty() ? 0 : compareTexts(texts[a], texts[b]);
    };
    const auto before = [&](quint32 a, quint32 b) {
        int order = 0;
        for (size_t i = 0; i < descriptors.size() && order == 0; ++i) {
            const SortDescriptor &descriptor = descriptors[i];
            order = i == 0 ? primary(a, b) : compareByKey(*items[a], *items[b], descriptor.key);
            if (!descriptor.ascending)
                order = -order;
        }
        // Content order breaks ties, which makes the order stable.
        return order != 0 ? order < 0 : a < b;
    };
    std::sort(order.begin(), order.end(), before);
    if (isCancelled())
        return std::nullopt;
    return order;
}

// Sorts a copy of the list's content on a thread of the sort queue and hands the order to the list.
class BackgroundSort : public Operation {
public:
    using Done = std::function<void(std::vector<quint32> order)>;

    BackgroundSort(std::vector<CacheItemPtr> items, std::vector<SortDescriptor> descriptors, Done done)
        : items_(std::move(items)), descriptors_(std::move(descriptors)), done_(std::move(done))
    {
    }
    void main() override
    {
        std::optional<std::vector<quint32>> order =
            sortedOrder(items_, descriptors_, [this] { return isCancelled(); });
        if (order)
            done_(std::move(*order));
    }

private:
    std::vector<CacheItemPtr> items_;
    std::vector<SortDescriptor> descriptors_;
    Done done_;
};

// Holds the items that the list let go until a thread of the release queue ends them.
class Release : public Operation {
public:
    Release(std::vector<CacheItemPtr> content, std::vector<CacheItemPtr> arranged)
        : content_(std::move(content)), arranged_(std::move(arranged))
    {
    }
    void main() override
    {
        arranged_.clear();
        content_.clear();
    }

private:
    std::vector<CacheItemPtr> content_;
    std::vector<CacheItemPtr> arranged_;
};

} // namespace

ResultListController::~ResultListController() = default;

void ResultListController::arrangeBy(const std::vector<SortDescriptor> &descriptors)
{
    arrangedBy_ = descriptors;
    const QString key = arrangedBy_.empty() ? QString() : arrangedBy_.front().key;
    numericKey_ = key == QLatin1String("date") || key == QLatin1String("size");
}

ResultListController::Key ResultListController::keyOf(const CacheItemInterface &item) const
{
    if (!hasNumericKey())
        return {};
    return arrangedBy_.front().key == QLatin1String("date") ? dateKey(item.date()) : sizeKey(item.size());
}

int ResultListController::compare(const CacheItemInterface &left, const Key &leftKey,
                                  const CacheItemInterface &right, const Key &rightKey) const
{
    for (size_t i = 0; i < arrangedBy_.size(); ++i) {
        const SortDescriptor &descriptor = arrangedBy_[i];
        const int order = i == 0 && hasNumericKey() ? threeWay(leftKey, rightKey)
                                                    : compareByKey(left, right, descriptor.key);
        if (order != 0)
            return descriptor.ascending ? order : -order;
    }
    return 0;
}

void ResultListController::arrangeContent(std::vector<qsizetype> *newRowOfContent)
{
    const size_t count = content_.size();
    const std::vector<quint32> order = *sortedOrder(content_, arrangedBy_, [] { return false; });
    const bool keyed = hasNumericKey();
    arranged_.resize(count);
    arrangedArrival_.resize(count);
    arrangedKeys_.resize(keyed ? count : 0);
    for (size_t row = 0; row < count; ++row) {
        const quint32 index = order[row];
        arranged_[row] = content_[index];
        arrangedArrival_[row] = contentArrival_[index];
        if (keyed)
            arrangedKeys_[row] = keyOf(*content_[index]);
    }
    if (newRowOfContent) {
        newRowOfContent->resize(count);
        for (size_t row = 0; row < count; ++row)
            (*newRowOfContent)[order[row]] = qsizetype(row);
    }
}

qsizetype ResultListController::movedIndex(qsizetype oldIndex) const
{
    switch (change_.kind) {
    case ChangeKind::None:
        return oldIndex;
    case ChangeKind::Replace:
        return -1;
    case ChangeKind::Insert:
        return oldIndex +
               (std::upper_bound(change_.rows.begin(), change_.rows.end(), oldIndex) - change_.rows.begin());
    case ChangeKind::Remove: {
        const auto at = std::lower_bound(change_.rows.begin(), change_.rows.end(), oldIndex);
        return at != change_.rows.end() && *at == oldIndex ? -1 : oldIndex - (at - change_.rows.begin());
    }
    case ChangeKind::Rearrange: {
        if (oldIndex < 0 || size_t(oldIndex) >= change_.oldArrival.size())
            return -1;
        const quint64 arrival = change_.oldArrival[size_t(oldIndex)];
        const auto at = std::lower_bound(contentArrival_.begin(), contentArrival_.end(), arrival);
        return change_.newRowOfContent[size_t(at - contentArrival_.begin())];
    }
    }
    return -1;
}

template <typename Apply> void ResultListController::announce(ChangeKind kind, Apply apply)
{
    std::unordered_set<const CacheItemInterface *> selectedItems;
    if (kind == ChangeKind::Replace) {
        for (qsizetype index : selection_)
            selectedItems.insert(arranged_[size_t(index)].get());
    }
    change_ = {kind, {}, {}, {}};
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
    if (selection != selection_) {
        selection_ = std::move(selection);
        emit selectionIndexesChanged();
    }
}

void ResultListController::setContent(std::vector<CacheItemPtr> content)
{
    forgetBackgroundSort();
    announce(ChangeKind::Replace, [&] {
        arrangeBy(sortDescriptors_);
        releaseQueue_.addOperation(std::make_shared<Release>(std::exchange(content_, std::move(content)),
                                                             std::exchange(arranged_, {})));
        contentArrival_.resize(content_.size());
        std::iota(contentArrival_.begin(), contentArrival_.end(), nextArrival_);
        nextArrival_ += content_.size();
        arrangeContent(nullptr);
    });
}

void ResultListController::addObjects(const std::vector<CacheItemPtr> &items)
{
    if (items.empty())
        return;
    announce(ChangeKind::Insert, [&] {
        const quint64 firstArrival = nextArrival_;
        for (const CacheItemPtr &item : items) {
            content_.push_back(item);
            contentArrival_.push_back(nextArrival_++);
        }
        mergeIntoArrangement(items.begin(), items.end(), firstArrival, change_.rows);
    });
}

void ResultListController::mergeIntoArrangement(std::vector<CacheItemPtr>::const_iterator first,
                                                std::vector<CacheItemPtr>::const_iterator last,
                                                quint64 firstArrival, std::vector<qsizetype> &rows)
{
    const size_t oldCount = arranged_.size(), added = size_t(last - first);
    struct Arrival {
        CacheItemPtr item;
        quint64 arrival;
        Key key;
    };
    std::vector<Arrival> batch;
    batch.reserve(added);
    for (auto item = first; item != last; ++item)
        batch.push_back({*item, firstArrival++, keyOf(**item)});
    std::stable_sort(batch.begin(), batch.end(), [this](const Arrival &a, const Arrival &b) {
        return compare(*a.item, a.key, *b.item, b.key) < 0;
    });

    // Each newcomer goes after the items already there that tie with it. The newcomers' places rise
    // with the sorted batch, so each search gallops on from the last place: a large batch touches
    // the rows near its places, not the whole list once per item.
    rows.resize(added);
    size_t low = 0;
    for (size_t i = 0; i < added; ++i) {
        const auto goesBefore = [&](size_t row) {
            const Key &key = arrangedKeys_.empty() ? Key() : arrangedKeys_[row];
            return compare(*batch[i].item, batch[i].key, *arranged_[row], key) < 0;
        };
        size_t high = low;
        for (size_t step = 1; high < oldCount && !goesBefore(high); step *= 2) {
            low = high + 1;
            high = low + step;
        }
        high = std::min(high, oldCount);
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (goesBefore(middle))
                high = middle;
            else
                low = middle + 1;
        }
        rows[i] = qsizetype(low);
    }

    // Merged from the back, so that each old item moves once.
    const bool keyed = hasNumericKey();
    arranged_.resize(oldCount + added);
    arrangedArrival_.resize(oldCount + added);
    if (keyed)
        arrangedKeys_.resize(oldCount + added);
    size_t write = oldCount + added, readEnd = oldCount;
    for (size_t i = added; i-- > 0;) {
        const size_t from = size_t(rows[i]);
        std::move_backward(arranged_.begin() + from, arranged_.begin() + readEnd, arranged_.begin() + write);
        std::move_backward(arrangedArrival_.begin() + from, arrangedArrival_.begin() + readEnd,
                           arrangedArrival_.begin() + write);
        if (keyed)
            std::move_backward(arrangedKeys_.begin() + from, arrangedKeys_.begin() + readEnd,
                               arrangedKeys_.begin() + write);
        write -= readEnd - from + 1;
        readEnd = from;
        arranged_[write] = std::move(batch[i].item);
        arrangedArrival_[write] = batch[i].arrival;
        if (keyed)
            arrangedKeys_[write] = batch[i].key;
    }
}

void ResultListController::removeObjectsAtArrangedObjectIndexes(const IndexSet &indexes)
{
    std::vector<qsizetype> rows;
    for (qsizetype index : indexes)
        if (index >= 0 && size_t(index) < arranged_.size())
            rows.push_back(index);
    if (rows.empty())
        return;
    const bool sorting = forgetBackgroundSort();
    announce(ChangeKind::Remove, [&] {
        std::vector<quint64> removed;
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
    IndexSet rows;
    // Every row of an item goes, also where the same item stands in more than one row.
    for (size_t row = 0; row < arranged_.size(); ++row)
        if (gone.contains(arranged_[row].get()))
            rows.insert(rows.end(), qsizetype(row));
    removeObjectsAtArrangedObjectIndexes(rows);
}

void ResultListController::setSortDescriptors(std::vector<SortDescriptor> descriptors)
{
    if (descriptors == sortDescriptors_)
        return;
    sortDescriptors_ = std::move(descriptors);
    forgetBackgroundSort();
    const bool textKey = !sortDescriptors_.empty() && isTextKey(sortDescriptors_.front().key);
    if (textKey && content_.size() > kInlineSortLimit) {
        startBackgroundSort();
        return;
    }
    announce(ChangeKind::Rearrange, [this] {
        change_.oldArrival = arrangedArrival_;
        arrangeBy(sortDescriptors_);
        arrangeContent(&change_.newRowOfContent);
    });
}

bool ResultListController::forgetBackgroundSort()
{
    // A finished sort whose order is still on its way counts too.
    const bool pending = arrangedBy_ != sortDescriptors_;
    ++sortGeneration_;
    sortQueue_.cancelAllOperations();
    return pending;
}

void ResultListController::startBackgroundSort()
{
    const size_t sorted = content_.size();
    sortQueue_.addOperation(std::make_shared<BackgroundSort>(
        content_, sortDescriptors_,
        [list = QPointer(this), generation = sortGeneration_, sorted](std::vector<quint32> order) {
            MainQueue::post([list, generation, sorted, order = std::move(order)] {
                if (list && list->sortGeneration_ == generation)
                    list->takeBackgroundOrder(sorted, order);
            });
        }));
}

void ResultListController::takeBackgroundOrder(size_t sorted, const std::vector<quint32> &order)
{
    announce(ChangeKind::Rearrange, [&] {
        change_.oldArrival = arrangedArrival_;
        arrangeBy(sortDescriptors_);
        arrangedKeys_.clear();
        arranged_.resize(sorted);
        arrangedArrival_.resize(sorted);
        for (size_t row = 0; row < sorted; ++row) {
            arranged_[row] = content_[order[row]];
            arrangedArrival_[row] = contentArrival_[order[row]];
        }
        // What came in while the sort ran joins as a batch would.
        std::vector<qsizetype> rows;
        if (sorted < content_.size())
            mergeIntoArrangement(content_.begin() + qsizetype(sorted), content_.end(),
                                 contentArrival_[sorted], rows);
        change_.newRowOfContent.resize(content_.size());
        for (size_t row = 0; row < arranged_.size(); ++row) {
            const auto at =
                std::lower_bound(contentArrival_.begin(), contentArrival_.end(), arrangedArrival_[row]);
            change_.newRowOfContent[size_t(at - contentArrival_.begin())] = qsizetype(row);
        }
    });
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
