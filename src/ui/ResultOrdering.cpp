#include "ui/ResultOrdering.h"

#include "platform/OperationQueue.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <numeric>
#include <utility>

namespace tessaly {

namespace {

using Key = ResultOrdering::Key;
using CancelTest = ResultOrdering::CancelTest;

constexpr quint64 kSignBit = quint64(1) << 63;
// How many items are read between two questions whether the work is still wanted.
constexpr size_t kCancelCheckInterval = 4096;

template <typename T> int threeWay(const T &left, const T &right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

bool isUnsigned(const QVariant &number)
{
    const int type = number.typeId();
    return type == QMetaType::ULongLong || type == QMetaType::ULong || type == QMetaType::UInt;
}

// A number of an item's property exactly, in two halves.
struct Exact {
    quint64 high = 0;
    quint64 low = 0;
    auto operator<=>(const Exact &) const = default;
};

// Sizes come as signed or unsigned 64-bit numbers: negative ones first, then every other by value.
Exact exactSize(const QVariant &size)
{
    if (isUnsigned(size))
        return {1, size.toULongLong()};
    const qint64 value = size.toLongLong();
    return {value < 0 ? 0u : 1u, quint64(value)};
}

// A missing date first, then by time.
Exact exactDate(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return {1, quint64(date.toMSecsSinceEpoch()) ^ kSignBit};
}

// The key of each kind of number, and the one key that more than one number shares.
Key sizeKey(const Exact &size)
{
    // Negative sizes below kSignBit, then the others, the largest sharing the last key.
    return size.high == 0 ? size.low ^ kSignBit : kSignBit + std::min(size.low, kSignBit - 1);
}
constexpr Key kSharedSizeKey = ~Key(0);

Key dateKey(const Exact &date)
{
    // A missing date is 0; the two earliest times share 1.
    return date.high == 0 ? 0 : std::max<Key>(date.low, 1);
}
constexpr Key kSharedDateKey = 1;

bool isTextKey(SortKey key)
{
    return key == SortKey::Filename || key == SortKey::Url || key == SortKey::Type;
}

Exact exactNumberOf(const CacheItemInterface &item, SortKey key)
{
    return key == SortKey::Date ? exactDate(item.date()) : exactSize(item.size());
}

QString textOf(const CacheItemInterface &item, SortKey key)
{
    switch (key) {
    case SortKey::Filename:
        return item.filename();
    case SortKey::Url:
        return item.url();
    default:
        return item.type();
    }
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

int compareByKey(const CacheItemInterface &left, const CacheItemInterface &right, SortKey key)
{
    if (isTextKey(key))
        return compareTexts(textOf(left, key), textOf(right, key));
    return threeWay(exactNumberOf(left, key), exactNumberOf(right, key));
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Does work(begin, end) for every slice of [0, count), on the calling thread and on helper threads
// alike, each taking the next slice as it is free: reading a million items' texts one after the
// other is a wait on memory for each, which threads side by side spread. The calling thread asks
// isCancelled between its slices, and no slice starts after it answers yes. Answers whether every
// slice was done. work must be safe to run on several threads at once, on different slices.
class SlicedWork {
public:
    using Work = std::function<void(size_t begin, size_t end)>;

    static bool run(size_t count, const CancelTest &isCancelled, const Work &work)
    {
        SlicedWork slices(count, work);
        const int helpers = count >= 2 * kSliceSize ? std::max(0, QThread::idealThreadCount() - 1) : 0;
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(std::max(1, helpers));
        for (int i = 0; i < helpers; ++i)
            queue.addOperation(std::make_shared<Helper>(slices));
        bool cancelled = false;
        while (!cancelled && slices.doNext())
            if (isCancelled()) {
                cancelled = true;
                slices.stop_ = true;
            }
        // The helpers use this frame's slices until they are done.
        queue.waitUntilAllOperationsAreFinished();
        return !cancelled;
    }

private:
    static constexpr size_t kSliceSize = 16384;

    class Helper : public Operation {
    public:
        explicit Helper(SlicedWork &slices) : slices_(slices) {}
        void main() override
        {
            while (slices_.doNext()) {
            }
        }

    private:
        SlicedWork &slices_;
    };

    SlicedWork(size_t count, const Work &work) : count_(count), work_(work) {}

    // Does the next slice; false when none was left.
    bool doNext()
    {
        if (stop_)
            return false;
        const size_t begin = next_.fetch_add(kSliceSize);
        if (begin >= count_)
            return false;
        work_(begin, std::min(count_, begin + kSliceSize));
        return true;
    }

    const size_t count_;
    const Work &work_;
    std::atomic<size_t> next_ = 0;
    std::atomic<bool> stop_ = false;
};

// Puts texts of plain ASCII in the order of compareTexts kCharsPerPass folded characters at a time: a
// pass orders the entries that tied so far by their next characters, packed into numbers. Most
// comparisons are then of numbers side by side in one array, not of texts spread over the heap,
// which is what makes a sort of a million URLs slow; and a text is read once a pass, so a pass takes
// as many characters as URLs tend to share.
class AsciiTextSort {
public:
    AsciiTextSort(const std::vector<QString> &texts, bool ascending) : texts_(texts), ascending_(ascending) {}

    // Adds the text at index, which must be plain ASCII. Indexes are added in rising order.
    void add(quint32 index)
    {
        Entry &entry = entries_.emplace_back();
        entry.text = texts_[index].constData();
        entry.size = quint32(texts_[index].size());
        entry.index = index;
    }

    // The added indexes in order (ties by index); none once isCancelled answers yes.
    std::optional<std::vector<quint32>> sort(const CancelTest &isCancelled)
    {
        // The first pass's characters, read for all texts at once.
        if (!SlicedWork::run(entries_.size(), isCancelled, [this](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i)
                    fill(entries_[i], 0);
            }))
            return std::nullopt;
        std::vector<Range> ranges{{0, entries_.size(), 0}};
        size_t sinceCheck = 0;
        while (!ranges.empty()) {
            const Range range = ranges.back();
            ranges.pop_back();
            if ((sinceCheck += range.end - range.begin) >= kCancelCheckInterval) {
                sinceCheck = 0;
                if (isCancelled())
                    return std::nullopt;
            }
            sortRange(range, ranges);
        }
        std::vector<quint32> indexes(entries_.size());
        for (size_t i = 0; i < indexes.size(); ++i)
            indexes[i] = entries_[i].index;
        return indexes;
    }

private:
    static constexpr qsizetype kWords = 3;
    static constexpr qsizetype kCharsPerPass = 8 * kWords;
    // Texts that still tie this deep are compared whole from there: a hostile list of one long text
    // repeated would otherwise take a pass per eight of its characters.
    static constexpr qsizetype kDeepestPass = 128;

    struct Entry {
        // The folded characters from the pass's depth on, eight a word, the first in the highest byte,
        // zeros past the text's end.
        std::array<quint64, kWords> chars{};
        // The text itself, at hand without a look-up of the index in a second array.
        const QChar *text = nullptr;
        quint32 size = 0;
        quint32 index = 0;
    };
    // Entries [begin, end) tie on their first depth characters.
    struct Range {
        size_t begin;
        size_t end;
        qsizetype depth;
    };

    // How many characters the text has from depth on, up to kCharsPerPass + 1 (more than a pass
    // sees): of two texts with the same characters in a pass, the shorter comes first.
    static qsizetype rest(const Entry &entry, qsizetype depth)
    {
        return std::min(qsizetype(entry.size) - depth, kCharsPerPass + 1);
    }

    static bool tiesInPass(const Entry &a, const Entry &b, qsizetype depth)
    {
        // Word by word: a call to compare memory would cost more than the comparison.
        const bool sameChars = [&]<size_t... word>(std::index_sequence<word...>)
        {
            return ((a.chars[word] == b.chars[word]) && ...);
        }
        (std::make_index_sequence<kWords>());
        return sameChars && rest(a, depth) == rest(b, depth);
    }

    bool before(const Entry &a, const Entry &b, qsizetype depth) const
    {
        if (!tiesInPass(a, b, depth)) {
            const bool less = a.chars != b.chars ? a.chars < b.chars : rest(a, depth) < rest(b, depth);
            return ascending_ ? less : !less;
        }
        return a.index < b.index;
    }

    static void fill(Entry &entry, qsizetype depth)
    {
        const qsizetype rest = qsizetype(entry.size) - depth;
        for (qsizetype word = 0; word < kWords; ++word) {
            quint64 chars = 0;
            for (qsizetype i = 8 * word; i < 8 * word + 8; ++i)
                chars = chars << 8 | (i < rest ? quint8(foldAscii(entry.text[depth + i].unicode())) : 0u);
            entry.chars[size_t(word)] = chars;
        }
    }

    void sortRange(const Range &range, std::vector<Range> &ranges)
    {
        const auto first = entries_.begin() + qsizetype(range.begin);
        const auto last = entries_.begin() + qsizetype(range.end);
        if (range.depth >= kDeepestPass) {
            std::sort(first, last, [&](const Entry &a, const Entry &b) {
                int order = compareTexts(QStringView(a.text, a.size).sliced(range.depth),
                                         QStringView(b.text, b.size).sliced(range.depth));
                order = ascending_ ? order : -order;
                return order != 0 ? order < 0 : a.index < b.index;
            });
            return;
        }
        // The first pass's characters were read before the passes.
        if (range.depth > 0) {
            // Each text lies elsewhere in the heap: asking for the ones ahead early lets their reads
            // overlap instead of waiting for one after the other.
            constexpr qsizetype kReadAhead = 8;
            for (auto entry = first; entry != last; ++entry) {
                if (last - entry > kReadAhead)
                    __builtin_prefetch(entry[kReadAhead].text + range.depth);
                fill(*entry, range.depth);
            }
        }
        // Entries that all tie are still in index order, the order of ties.
        const qsizetype depth = range.depth;
        const auto differ = [depth](const Entry &a, const Entry &b) { return !tiesInPass(a, b, depth); };
        if (std::adjacent_find(first, last, differ) != last)
            std::sort(first, last,
                      [this, depth](const Entry &a, const Entry &b) { return before(a, b, depth); });
        for (auto run = first; run != last;) {
            const auto end = std::find_if(run + 1, last, [&](const Entry &e) { return differ(*run, e); });
            if (end - run > 1 && rest(*run, depth) > kCharsPerPass)
                ranges.push_back({size_t(run - entries_.begin()), size_t(end - entries_.begin()),
                                  range.depth + kCharsPerPass});
            run = end;
        }
    }

    const std::vector<QString> &texts_;
    const bool ascending_;
    std::vector<Entry> entries_;
};

// Puts items in the order of their numeric keys (ties by index), sorting the keys side by side with
// their indexes rather than looking each up by index in every comparison; numbers is compare() on the
// items at two indexes.
template <typename CompareNumbers>
void sortByNumericKey(const std::vector<Key> &keys, bool ascending, CompareNumbers numbers,
                      std::vector<quint32> &order)
{
    struct Keyed {
        Key key;
        quint32 index;
    };
    std::vector<Keyed> keyed(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        keyed[i] = {keys[order[i]], order[i]};
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
        int byNumber = a.key != b.key ? threeWay(a.key, b.key) : numbers(a.index, b.index);
        byNumber = ascending ? byNumber : -byNumber;
        return byNumber != 0 ? byNumber < 0 : a.index < b.index;
    });
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = keyed[i].index;
}

} // namespace

ResultOrdering::ResultOrdering(std::vector<SortDescriptor> descriptors) : descriptors_(std::move(descriptors))
{
}

bool ResultOrdering::hasNumericKey() const
{
    return !descriptors_.empty() && !isTextKey(descriptors_.front().key);
}

Key ResultOrdering::keyOf(const CacheItemInterface &item) const
{
    if (!hasNumericKey())
        return {};
    const SortKey key = descriptors_.front().key;
    const Exact number = exactNumberOf(item, key);
    return key == SortKey::Date ? dateKey(number) : sizeKey(number);
}

int ResultOrdering::compareNumbers(const CacheItemInterface &left, Key leftKey,
                                   const CacheItemInterface &right, Key rightKey) const
{
    if (leftKey != rightKey)
        return threeWay(leftKey, rightKey);
    const SortKey key = descriptors_.front().key;
    const bool shared = leftKey == (key == SortKey::Date ? kSharedDateKey : kSharedSizeKey);
    return shared ? compareByKey(left, right, key) : 0;
}

int ResultOrdering::compareKeys(Key leftKey, Key rightKey) const
{
    const int order = threeWay(leftKey, rightKey);
    return descriptors_.front().ascending ? order : -order;
}

int ResultOrdering::compare(const CacheItemInterface &left, Key leftKey, const CacheItemInterface &right,
                            Key rightKey) const
{
    for (size_t i = 0; i < descriptors_.size(); ++i) {
        const SortDescriptor &descriptor = descriptors_[i];
        const int order = i == 0 && hasNumericKey() ? compareNumbers(left, leftKey, right, rightKey)
                                                    : compareByKey(left, right, descriptor.key);
        if (order != 0)
            return descriptor.ascending ? order : -order;
    }
    return 0;
}

std::optional<std::vector<quint32>> ResultOrdering::sortedOrder(std::span<const CacheItemPtr> items,
                                                                const CancelTest &isCancelled) const
{
    const size_t count = items.size();
    std::vector<quint32> order(count);
    std::iota(order.begin(), order.end(), 0u);
    if (descriptors_.empty())
        return order;
    // Keys and texts are fetched once, not once per comparison.
    const SortDescriptor &primary = descriptors_.front();
    std::vector<Key> keys;
    std::vector<QString> texts;
    (hasNumericKey() ? keys.resize(count) : texts.resize(count));
    // Plain ASCII texts take the quick way below; told apart here, while each text is at hand.
    AsciiTextSort asciiSort(texts, primary.ascending);
    std::vector<quint32> other;
    if (hasNumericKey()) {
        for (size_t i = 0; i < count; ++i) {
            if (i % kCancelCheckInterval == 0 && isCancelled())
                return std::nullopt;
            keys[i] = keyOf(*items[i]);
        }
    } else {
        std::vector<char> ascii(count);
        if (!SlicedWork::run(count, isCancelled, [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                    texts[i] = textOf(*items[i], primary.key);
                    ascii[i] = isAscii(texts[i]);
                }
            }))
            return std::nullopt;
        for (size_t i = 0; i < count; ++i)
            (ascii[i] ? asciiSort.add(quint32(i)) : other.push_back(quint32(i)));
    }
    const auto primaryOrder = [&](quint32 a, quint32 b) {
        const int order = keys.empty() ? compareTexts(texts[a], texts[b])
                                       : compareNumbers(*items[a], keys[a], *items[b], keys[b]);
        return primary.ascending ? order : -order;
    };
    const auto before = [&](quint32 a, quint32 b) {
        int order = primaryOrder(a, b);
        for (size_t i = 1; i < descriptors_.size() && order == 0; ++i) {
            order = compareByKey(*items[a], *items[b], descriptors_[i].key);
            order = descriptors_[i].ascending ? order : -order;
        }
        // Content order breaks ties, which makes the order stable.
        return order != 0 ? order < 0 : a < b;
    };
    if (descriptors_.size() > 1) {
        std::sort(order.begin(), order.end(), before);
    } else if (hasNumericKey()) {
        sortByNumericKey(
            keys, primary.ascending,
            [&](quint32 a, quint32 b) { return compareNumbers(*items[a], keys[a], *items[b], keys[b]); },
            order);
    } else {
        // The texts beyond ASCII are compared in full and merged in.
        const std::optional<std::vector<quint32>> ascii = asciiSort.sort(isCancelled);
        if (!ascii)
            return std::nullopt;
        std::sort(other.begin(), other.end(), before);
        std::merge(ascii->begin(), ascii->end(), other.begin(), other.end(), order.begin(), before);
    }
    if (isCancelled())
        return std::nullopt;
    return order;
}

} // namespace tessaly
