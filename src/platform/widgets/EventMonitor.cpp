#include "platform/widgets/EventMonitor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace tessaly {

namespace {

// The top-level widget that a window (or a native window inside it) belongs to.
QWidget *widgetOf(QWindow *window)
{
    while (window->parent())
        window = window->parent();
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

} // namespace

std::unique_ptr<EventMonitor> EventMonitor::addLocalMonitorForKeyDownEvents(KeyDownHandler handler)
{
    auto monitor = std::unique_ptr<EventMonitor>(new EventMonitor(std::move(handler)));
    qApp->installEventFilter(monitor.get());
    return monitor;
}

EventMonitor::EventMonitor(KeyDownHandler handler) : handler_(std::move(handler)) {}

EventMonitor::~EventMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool EventMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // A key press from the window system reaches the window first, once, and only then the focus
    // widget and its parents; the window is where the monitor looks.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    return handler_(static_cast<QKeyEvent *>(event), widgetOf(static_cast<QWindow *>(watched))) == nullptr;
}

} // namespace tessaly
