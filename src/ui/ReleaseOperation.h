#pragma once

#include "platform/Operation.h"

#include <tuple>
#include <utility>

namespace tessaly {

// Holds what the main thread lets go until a queue thread ends it: ending hundreds of thousands of
// items takes a while.
// Threads: made on any thread; main() runs on a queue thread.
template <typename... Held> class ReleaseOperation : public Operation {
public:
    explicit ReleaseOperation(Held... held) : held_(std::move(held)...) {}
    void main() override { held_ = {}; }

private:
    std::tuple<Held...> held_;
};

} // namespace tessaly
