/*
 * Runs the application: a QApplication subclass that stops exceptions at event delivery, a weakly
 * held delegate, and launch steps that call the delegate once the loop starts and as it ends. The
 * application object is made first, then the loader builds the interface, then the delegate is
 * wired before the loop runs.
 */
#include "platform/widgets/ApplicationMain.h"

#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace tessaly {

namespace {

// Qt does not let an exception pass through its event loop. Here it ends the application (and
// reaches the crash reporter through std::terminate) when the crash-on-exceptions default is set,
// and is logged and dropped otherwise.
class Application : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &exception) {
            onException(QString::fromUtf8(exception.what()));
        } catch (...) {
            onException(QStringLiteral("unknown exception"));
        }
        // After a logged exception the event counts as not handled.
        return false;
    }

private:
    static void onException(const QString &reason)
    {
        if (UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("NSApplicationCrashOnExceptions")))
            std::terminate(); // still inside the handler: the reporter sees the exception
        SystemLog::log(QStringLiteral("Exception: %1").arg(reason));
    }
};

std::weak_ptr<ApplicationDelegate> &currentDelegate()
{
    // Weak, so the delegate's lifetime stays with its owners and applicationDelegate() yields null
    // once it is gone.
    static std::weak_ptr<ApplicationDelegate> delegate;
    return delegate;
}

} // namespace

std::shared_ptr<ApplicationDelegate> applicationDelegate()
{
    return currentDelegate().lock();
}

void finishLaunching(const std::shared_ptr<ApplicationDelegate> &delegate)
{
    currentDelegate() = delegate;
    // The delegate must not be null; it is dereferenced here.
    QApplication::setQuitOnLastWindowClosed(delegate->applicationShouldTerminateAfterLastWindowClosed());
    // A zero-delay timer fires only once the event loop runs, after exec() starts; both callbacks
    // hold weak references, so a delegate released meanwhile is skipped.
    QTimer::singleShot(0, qApp, [weak = std::weak_ptr(delegate)] {
        if (const auto strong = weak.lock())
            strong->applicationDidFinishLaunching();
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [weak = std::weak_ptr(delegate)] {
        if (const auto strong = weak.lock())
            strong->applicationWillTerminate();
    });
}

void offerQuit(QWidget *sheet, QWidget *window)
{
    if (!window)
        return;
    // Each Quit-role action of the window is added to the sheet too, so its shortcut also works
    // while the sheet has focus.
    for (QAction *action : window->findChildren<QAction *>())
        if (action->menuRole() == QAction::QuitRole)
            sheet->addAction(action);
}

int applicationMain(int argc, char **argv, const MainInterfaceLoader &loadMainInterface)
{
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    Application application(argc, argv);
    const std::shared_ptr<ApplicationDelegate> delegate = loadMainInterface();
    finishLaunching(delegate);
    return application.exec();
}

} // namespace tessaly
