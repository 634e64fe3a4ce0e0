#include "platform/RenderService.h"

#include "platform/RenderProtocol.h"
#include "platform/SanitizerBuild.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <mutex>
#include <set>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tessaly {

namespace {

// Room for Qt and the decoders, far below what a bomb asks for.
constexpr rlim_t kMemoryLimit = rlim_t(2) << 30;
// How often a running helper is checked for cancellation and its time limit.
constexpr int kPollMs = 20;

// The helpers running now, by process id, so that killAll() reaches them from any thread.
class RunningHelpers {
public:
    static RunningHelpers &shared()
    {
        static RunningHelpers helpers;
        return helpers;
    }
    void add(qint64 pid)
    {
        const std::lock_guard lock(mutex_);
        pids_.insert(pid);
    }
    void remove(qint64 pid)
    {
        const std::lock_guard lock(mutex_);
        pids_.erase(pid);
    }
    void killAll()
    {
        const std::lock_guard lock(mutex_);
        for (const qint64 pid : pids_)
            ::kill(pid_t(pid), SIGKILL);
    }

private:
    std::mutex mutex_;
    std::set<qint64> pids_;
};

// Set in the child between fork and exec: only calls that are safe there.
void limitChild(int cpuSeconds)
{
    const rlimit memory{kMemoryLimit, kMemoryLimit};
    // An instrumented helper would not start at all under the limit.
    if (!kShadowMemoryBuild)
        ::setrlimit(RLIMIT_AS, &memory);
    const rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds) + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Ends with the thread that waits for it, whatever ends that.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

bool executable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString RenderService::helperPath()
{
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly-render");
        if (executable(beside))
            return beside;
    }
    const QString built = QStringLiteral(TESSALY_RENDER_BUILD_PATH);
    return executable(built) ? built : QString();
}

RenderResult RenderService::render(const RenderRequest &request, const Cancelled &cancelled)
{
    const QString program = helperPath();
    if (program.isEmpty() || request.path.isEmpty() || request.timeLimitMs <= 0)
        return {};
    QProcess process;
    process.setProgram(program);
    process.setArguments(RenderProtocol::arguments(request));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A relative name in a document resolves against nothing of the user's.
    process.setWorkingDirectory(QStringLiteral("/"));
    const int cpuSeconds = request.timeLimitMs / 1000 + 1;
    process.setChildProcessModifier([cpuSeconds] { limitChild(cpuSeconds); });
    const QDeadlineTimer deadline(request.timeLimitMs);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(request.timeLimitMs))
        return {};
    const qint64 pid = process.processId();
    RunningHelpers::shared().add(pid);

    QByteArray output;
    bool stopped = false;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(kPollMs);
        output += process.readAllStandardOutput();
        if (output.size() > RenderProtocol::kMaxOutputBytes || deadline.hasExpired() ||
            (cancelled && cancelled())) {
            stopped = true;
            process.kill();
            process.waitForFinished(-1);
        }
    }
    RunningHelpers::shared().remove(pid);
    output += process.readAllStandardOutput();
    if (stopped || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return RenderProtocol::decode(output, request);
}

void RenderService::killAll()
{
    RunningHelpers::shared().killAll();
}

} // namespace tessaly
