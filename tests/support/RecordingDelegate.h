#pragma once

#include "operations/SearchTypes.h"
#include "platform/MainQueue.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace tessaly::test {

// Keeps what the search operations hand to the main thread, in the order it arrived: each batch
// and each database error alert.
class RecordingDelegate : public RequestOperationDelegate {
public:
    void addResults(const ResultBatch &batch) override
    {
        EXPECT_TRUE(MainQueue::isMainThread());
        batches.push_back(batch);
        events.push_back(QStringLiteral("batch"));
    }
    void showDatabaseError(qint32 code) override
    {
        EXPECT_TRUE(MainQueue::isMainThread());
        errors.push_back(code);
        events.push_back(QStringLiteral("alert"));
    }

    std::vector<size_t> batchSizes() const
    {
        std::vector<size_t> sizes;
        for (const ResultBatch &batch : batches)
            sizes.push_back(batch.results.size());
        return sizes;
    }
    std::vector<CacheItemPtr> items() const
    {
        std::vector<CacheItemPtr> all;
        for (const ResultBatch &batch : batches)
            all.insert(all.end(), batch.results.begin(), batch.results.end());
        return all;
    }
    // URLs of every item received, in arrival order.
    QStringList urls() const
    {
        QStringList all;
        for (const CacheItemPtr &item : items())
            all << item->url();
        return all;
    }

    std::vector<ResultBatch> batches;
    std::vector<qint32> errors;
    QStringList events;
};

} // namespace tessaly::test
