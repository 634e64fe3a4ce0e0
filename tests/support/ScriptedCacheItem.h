#pragma once

#include "support/FakeCacheItem.h"

#include <QImage>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace tessaly::test {

// An item whose body operations the test scripts; it counts how often each was asked. Threads: the
// script runs on the thread that asks; read the records once the asking thread is done.
class ScriptedItem : public FakeCacheItem {
public:
    std::function<QImage()> decoded = [] { return QImage(); };
    std::function<bool(const QString &path)> exporter = [](const QString &) { return false; };
    mutable std::atomic<int> previewCalls = 0;
    mutable QStringList exportPaths;
    QImage previewImage() const override
    {
        ++previewCalls;
        return decoded();
    }
    bool exportItemAtPath(const QString &path) const override
    {
        exportPaths << path;
        return exporter(path);
    }

    static std::shared_ptr<ScriptedItem> named(const QString &name)
    {
        auto item = std::make_shared<ScriptedItem>();
        item->filename_ = name;
        item->url_ = QStringLiteral("https://example.org/") + name;
        return item;
    }
};

} // namespace tessaly::test
