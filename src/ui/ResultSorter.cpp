#include "ui/ResultSorter.h"

#include "platform/MainQueue.h"

namespace tessaly {

// Which sort's result is wanted; read and changed on the main thread only.
struct ResultSorter::Latest {
    quint64 generation = 0;
    Done done;
};

namespace {

class SortOperation : public Operation {
public:
    using Finished = std::function<void(SortedItems sorted)>;

    SortOperation(std::vector<CacheItemPtr> items, std::vector<quint64> arrivals, ResultOrdering ordering,
                  Finished finished)
        : items_(std::move(items)), arrivals_(std::move(arrivals)), ordering_(std::move(ordering)),
          finished_(std::move(finished))
    {
    }

    void main() override
    {
        const std::optional<std::vector<quint32>> order =
            ordering_.sortedOrder(items_, [this] { return isCancelled(); });
        if (!order)
            return;
        // Built here, the main thread only swaps it in: a million items would take it a while.
        SortedItems sorted;
        const size_t count = order->size();
        sorted.items.resize(count);
        sorted.arrivals.resize(count);
        sorted.rowOfItem.resize(count);
        sorted.keys.resize(ordering_.hasNumericKey() ? count : 0);
        for (size_t row = 0; row < count; ++row) {
            const quint32 index = (*order)[row];
            sorted.items[row] = std::move(items_[index]);
            sorted.arrivals[row] = arrivals_[index];
            sorted.rowOfItem[index] = quint32(row);
            if (!sorted.keys.empty())
                sorted.keys[row] = ordering_.keyOf(*sorted.items[row]);
        }
        if (!isCancelled())
            finished_(std::move(sorted));
    }

private:
    std::vector<CacheItemPtr> items_;
    std::vector<quint64> arrivals_;
    const ResultOrdering ordering_;
    Finished finished_;
};

} // namespace

ResultSorter::ResultSorter(Done done) : latest_(std::make_shared<Latest>())
{
    latest_->done = std::move(done);
}

ResultSorter::~ResultSorter()
{
    queue_.cancelAllOperations();
}

void ResultSorter::sort(std::vector<CacheItemPtr> items, std::vector<quint64> arrivals,
                        ResultOrdering ordering)
{
    cancel();
    queue_.addOperation(std::make_shared<SortOperation>(
        std::move(items), std::move(arrivals), std::move(ordering),
        [latest = std::weak_ptr(latest_), generation = latest_->generation](SortedItems sorted) {
            MainQueue::post([latest, generation, sorted = std::move(sorted)]() mutable {
                const std::shared_ptr<Latest> wanted = latest.lock();
                if (wanted && wanted->generation == generation)
                    wanted->done(std::move(sorted));
            });
        }));
}

void ResultSorter::cancel()
{
    ++latest_->generation;
    queue_.cancelAllOperations();
}

} // namespace tessaly
