#pragma once

#include <QString>

#include <map>
#include <vector>

namespace tessaly {

// The usage-analytics and crash-report client. Events and crash reports are kept as JSON lines in
// the application's data folder (events.jsonl, crash-reports.jsonl); nothing leaves the machine.
// The application secret only switches the client on and is never written anywhere.
// Threads: start() on the main thread, once; trackEvent() from any thread.
class Analytics {
public:
    enum class Service { UsageAnalytics, CrashReports };

    // Starts the listed services; a second start, or an empty secret, starts nothing.
    static void start(const QString &secret, const std::vector<Service> &services);
    // Ignored unless the usage-analytics service was started.
    static void trackEvent(const QString &name, const std::map<QString, QString> &properties);

    static QString eventsPath();
    static QString crashReportsPath();
};

} // namespace tessaly
