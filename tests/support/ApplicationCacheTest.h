#pragma once

#include "cachewriter/CacheDbBuilder.h"
#include "support/DatabaseFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tessaly::test {

// A test whose cases make Cache.db files: each in a fresh cache folder under a temporary folder of
// the test's own, with the application pointed at the latest.
// Threads: the test's thread.
class ApplicationCacheTest : public ::testing::Test {
protected:
    // A fresh cache folder with a database in the layout, which the application then uses.
    cachewriter::CacheDbBuilder &makeCache(cachewriter::CacheDbLayout layout)
    {
        builder_ = makeApplicationCache(dir_.filePath(QStringLiteral("cache%1").arg(++caches_)), layout);
        EXPECT_TRUE(builder_->isValid()) << builder_->errorString().toStdString();
        return *builder_;
    }

    QTemporaryDir dir_;
    std::unique_ptr<cachewriter::CacheDbBuilder> builder_;

private:
    int caches_ = 0;
};

} // namespace tessaly::test
