#pragma once

#include "platform/RenderService.h"

namespace tessaly {

// Runs a request in this process: the helper program's work.
// Threads: any thread; needs a QGuiApplication.
class RenderTasks {
public:
    static RenderResult run(const RenderRequest &request);
};

} // namespace tessaly
