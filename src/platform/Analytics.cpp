/*
 * Keeps local analytics as JSON lines: events go to one file while usage analytics is on, and
 * crash reports of uncaught exceptions and fatal signals go to another. start() runs under the
 * state mutex; the first call with a non-empty secret chooses the services, while a call with an
 * empty secret leaves it unstarted for a later call. Crash reporting opens its file in advance so
 * that the signal handler only writes to an open descriptor.
 */
#include "platform/Analytics.h"

#include "platform/SystemLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <csignal>
#include <ctime>
#include <exception>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace tessaly {

namespace {

// Guards started and analyticsOn; trackEvent also holds it while appending, so events are written
// one at a time.
std::mutex stateMutex;
bool started = false;
bool analyticsOn = false;
// Opened at start so that a fatal signal can write its report without allocating.
int crashReportFd = -1;

// Each of these signals gets the same handler.
const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

QString dataFile(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + name;
}

void appendLine(const QString &path, const QJsonObject &object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // Compact JSON keeps each object on one line; when the file cannot be opened, the line is
    // dropped.
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

// Signal-handler context from here on: only async-signal-safe calls.
void writeText(const char *text)
{
    size_t length = 0;
    // The length is counted by hand instead of through a library call.
    while (text[length])
        ++length;
    while (length > 0) {
        const ssize_t written = ::write(crashReportFd, text, length);
        // A failed or zero-length write ends the report, so the handler never loops in a failing
        // process.
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeNumber(long long value)
{
    // 24 characters hold the 20 digits of the largest unsigned 64-bit value, a sign and the
    // terminator.
    char digits[24];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also covers the most negative value; for -42 the digits fill
    // backwards as 2, 4, then the sign, giving "-42".
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        digits[--at] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits[--at] = '-';
    writeText(digits + at);
}

extern "C" void onFatalSignal(int signalNumber)
{
    // When the report file could not be opened, the handler writes nothing and only re-raises the
    // signal.
    if (crashReportFd >= 0) {
        writeText("{\"kind\":\"signal\",\"signal\":");
        writeNumber(signalNumber);
        writeText(",\"time\":");
        writeNumber(static_cast<long long>(std::time(nullptr)));
        writeText("}\n");
    }
    // The handler was installed with SA_RESETHAND: raising again ends the process as the signal would.
    std::raise(signalNumber);
}
// End of signal-handler context.

void onTerminate()
{
    // This reason is used when terminate is reached without an active exception.
    QString reason = QStringLiteral("terminate called without an active exception");
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            // Rethrowing is the way to reach the exception held by the exception_ptr.
            std::rethrow_exception(current);
        } catch (const std::exception &exception) {
            reason = QString::fromUtf8(exception.what());
        } catch (...) {
            reason = QStringLiteral("unknown exception");
        }
    }
    appendLine(Analytics::crashReportsPath(),
               QJsonObject{{QStringLiteral("kind"), QStringLiteral("exception")},
                           {QStringLiteral("reason"), reason},
                           {QStringLiteral("time"), QDateTime::currentSecsSinceEpoch()}});
    // The abort below is this report's own end, not a second crash.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void startCrashReports()
{
    const QString path = Analytics::crashReportsPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    crashReportFd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::set_terminate(onTerminate);
    struct sigaction action = {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND;
    // An empty mask blocks no further signals while the handler runs.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : fatalSignals)
        sigaction(signalNumber, &action, nullptr);
}

} // namespace

void Analytics::start(const QString &secret, const std::vector<Service> &services)
{
    std::lock_guard lock(stateMutex);
    // A later start is ignored, even when it names other services.
    if (started)
        return;
    if (secret.isEmpty()) {
        SystemLog::log(QStringLiteral("Analytics not started: no application secret."));
        return;
    }
    started = true;
    for (Service service : services) {
        if (service == Service::UsageAnalytics)
            analyticsOn = true;
        else
            startCrashReports();
    }
}

void Analytics::trackEvent(const QString &name, const std::map<QString, QString> &properties)
{
    std::lock_guard lock(stateMutex);
    if (!analyticsOn)
        return;
    QJsonObject values;
    for (const auto &[key, value] : properties)
        values.insert(key, value);
    // The time here is an ISO UTC string, while crash reports use seconds since the epoch.
    appendLine(eventsPath(), QJsonObject{{QStringLiteral("event"), name},
                                         {QStringLiteral("properties"), values},
                                         {QStringLiteral("time"),
                                          QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
}

QString Analytics::eventsPath()
{
    return dataFile(QStringLiteral("events.jsonl"));
}

QString Analytics::crashReportsPath()
{
    return dataFile(QStringLiteral("crash-reports.jsonl"));
}

} // namespace tessaly
