#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QThread>

namespace tessaly {

void MainQueue::post(std::function<void()> function)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no main loop: nothing could ever run it
    QMetaObject::invokeMethod(app, std::move(function), Qt::QueuedConnection);
}

bool MainQueue::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace tessaly
