#pragma once

#include <memory>

namespace tessaly {

class TessalyAppDelegate;

// The main interface: makes the main window and menu from MainWindow.ui, the result list with its
// table, the search queue and the delegate, connects them, and shows the window.
// Threads: main thread, with the application object made.
std::shared_ptr<TessalyAppDelegate> loadMainInterface();

} // namespace tessaly
