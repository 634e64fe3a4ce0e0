/*
 * Checks the analytics client in one test, since it can be started only once per process. An event
 * sent before start leaves no events file. After start, one event is written as a single JSON line
 * carrying its name and its properties. An exception that escapes a thread is written as a crash
 * report with kind "exception" and its message as the reason. The key passed to start appears in
 * neither file.
 */
#include "platform/Analytics.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace tessaly;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares as empty instead
// of failing the read.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One test: the client can be started only once per process.
TEST(Analytics, RecordsEventsOnceStartedAndReportsUncaughtExceptions)
{
    // Nothing is recorded before start.
    Analytics::trackEvent(QStringLiteral("Too early"), {});
    EXPECT_FALSE(QFile::exists(Analytics::eventsPath()));

    const QString secret = QStringLiteral("0B1D2C3E-4F50-6172-8394-A5B6C7D8E9F0");
    Analytics::start(secret, {Analytics::Service::UsageAnalytics, Analytics::Service::CrashReports});
    Analytics::trackEvent(QStringLiteral("Permission request"),
                          {{QStringLiteral("open privacy settings"), QStringLiteral("yes")}});
    const QList<QByteArray> lines = contents(Analytics::eventsPath()).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject event = QJsonDocument::fromJson(lines.first()).object();
    EXPECT_EQ(event.value("event").toString(), QStringLiteral("Permission request"));
    EXPECT_EQ(event.value("properties").toObject(), QJsonObject({{"open privacy settings", "yes"}}));

    // The death test lets the uncaught exception end a separate process. The report it leaves is
    // then read from the last line of the crash-report file.
    EXPECT_DEATH(std::thread([] { throw std::runtime_error("disk on fire"); }).join(), "");
    const QByteArray reports = contents(Analytics::crashReportsPath());
    const QJsonObject report = QJsonDocument::fromJson(reports.trimmed().split('\n').last()).object();
    EXPECT_EQ(report.value("kind").toString(), QStringLiteral("exception"));
    EXPECT_EQ(report.value("reason").toString(), QStringLiteral("disk on fire"));

    EXPECT_FALSE(contents(Analytics::eventsPath()).contains(secret.toUtf8()));
    EXPECT_FALSE(reports.contains(secret.toUtf8()));
}

} // namespace
