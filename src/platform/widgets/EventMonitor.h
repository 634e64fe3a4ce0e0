#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QKeyEvent;
class QWidget;

namespace tessaly {

// A local monitor of key presses: its handler sees each key pressed in one of the application's
// windows once, before any widget does, together with that window. The handler answers the event to
// let it go on unchanged, or nullptr to swallow it. Events sent from code to a widget are not seen.
// The monitor watches for as long as it lives.
// Threads: main thread.
class EventMonitor : public QObject {
    Q_OBJECT
public:
    using KeyDownHandler = std::function<QKeyEvent *(QKeyEvent *event, QWidget *window)>;

    static std::unique_ptr<EventMonitor> addLocalMonitorForKeyDownEvents(KeyDownHandler handler);
    ~EventMonitor() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EventMonitor(KeyDownHandler handler);

    KeyDownHandler handler_;
};

} // namespace tessaly
