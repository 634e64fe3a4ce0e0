#pragma once

#include <QUrl>

namespace tessaly {

// Hands addresses to the desktop: web pages to the browser, other schemes to their registered
// handler. File-type icons come from IconProvider.
// Threads: main thread.
class Workspace {
public:
    // False when no handler took the address.
    static bool openURL(const QUrl &url);
};

} // namespace tessaly
