#pragma once

#include <functional>

class QWidget;
#include <memory>

namespace tessaly {

// The object that the main interface makes to run the application.
// Threads: main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() = 0;
    virtual bool applicationShouldTerminateAfterLastWindowClosed() = 0;
    // The main loop is about to end: after this returns, no background work may reach the
    // application object, which goes next.
    virtual void applicationWillTerminate() = 0;
};

// Makes the main window and menu with their delegate, as the main interface file describes them;
// the delegate owns what was made.
using MainInterfaceLoader = std::function<std::shared_ptr<ApplicationDelegate>()>;

// The application's main loop: makes the application object, loads the main interface, tells the
// delegate that launching has finished once the loop runs, and returns the loop's exit status.
// Threads: the process's main thread.
int applicationMain(int argc, char **argv, const MainInterfaceLoader &loadMainInterface);

// The launch steps that follow the loading of the main interface: the quit policy, the delegate made
// the application's delegate, its applicationDidFinishLaunching() once the main loop runs, and its
// applicationWillTerminate() when the loop is about to end. Threads: main thread.
void finishLaunching(const std::shared_ptr<ApplicationDelegate> &delegate);

// The application's delegate while it lives; the last object asked to act on the application's
// behalf (the preview panel looks for its controller there). Threads: main thread.
std::shared_ptr<ApplicationDelegate> applicationDelegate();

// A sheet blocks the shortcuts of the window it belongs to, Quit's among them: the sheet takes
// window's Quit command, so that Quit closes the sheet (as its cancel would) and then the
// application. Threads: main thread.
void offerQuit(QWidget *sheet, QWidget *window);

} // namespace tessaly
