#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tessaly {

// Observers that any thread may call, each registered through an Observation that ends it exactly once.
// Threads: any thread adds and notifies; observers are called on the notifying thread, outside the
// list's lock, so that an observer may add, notify or remove (its own registration too).
template <typename... Args> class ObserverList {
    struct Entry {
        std::function<void(Args...)> observer;
        // Held around each call and by the removal, so that a removal waits for a call under way on
        // another thread; recursive, so that an observer may remove itself from within its call.
        std::recursive_mutex callMutex;
        bool active = true;
    };

public:
    // One registration; it ends when removed or destroyed, exactly once. The list only keeps a weak
    // reference, so an observation may outlive its list.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation &&other) noexcept = default;
        Observation &operator=(Observation &&other) noexcept
        {
            if (this != &other) {
                remove();
                entry_ = std::move(other.entry_);
            }
            return *this;
        }
        ~Observation() { remove(); }

        // Once this returns, no call is running on another thread and none starts. A second removal,
        // and the removal of a moved-from object, do nothing.
        void remove()
        {
            if (!entry_)
                return;
            {
                std::lock_guard call(entry_->callMutex);
                entry_->active = false;
            }
            // The list forgets expired entries at its next addition or notice.
            entry_.reset();
        }
        bool isActive() const { return entry_ != nullptr; }

    private:
        friend class ObserverList;
        explicit Observation(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        std::shared_ptr<Entry> entry_;
    };

    [[nodiscard]] Observation add(std::function<void(Args...)> observer)
    {
        auto entry = std::make_shared<Entry>();
        entry->observer = std::move(observer);
        std::lock_guard guard(mutex_);
        std::erase_if(entries_, [](const auto &weak) { return weak.expired(); });
        entries_.push_back(entry);
        return Observation(std::move(entry));
    }

    void notify(const Args &...args)
    {
        std::vector<std::shared_ptr<Entry>> current;
        {
            std::lock_guard guard(mutex_);
            std::erase_if(entries_, [](const auto &weak) { return weak.expired(); });
            for (const auto &weak : entries_)
                if (auto entry = weak.lock())
                    current.push_back(std::move(entry));
        }
        for (const auto &entry : current) {
            std::lock_guard call(entry->callMutex);
            if (entry->active)
                entry->observer(args...);
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Entry>> entries_;
};

} // namespace tessaly
