#include "platform/RenderService.h"

#include "platform/RenderProtocol.h"
#include "platform/SanitizerBuild.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tessaly {

namespace {

// Room for Qt and the decoders, far below what a bomb asks for.
constexpr rlim_t kMemoryLimit = rlim_t(2) << 30;
// How often a running helper is checked for cancellation, killAll() and its time limit.
constexpr int kPollMs = 20;

// Counts the calls of killAll(). A helper stops once the count moves past what it was before the
// helper was started: its own thread kills it, which also covers a call that comes while the helper
// is still being started, and no process id is ever signalled after the process was reaped (when
// the id may already name another process).
std::atomic<quint64> killCount{0};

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
    // Read before the start: a killAll() from here on stops this helper too.
    const quint64 killsBefore = killCount.load();
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(request.timeLimitMs))
        return {};

    QByteArray output;
    bool stopped = false;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(kPollMs);
        output += process.readAllStandardOutput();
        if (output.size() > RenderProtocol::kMaxOutputBytes || deadline.hasExpired() ||
            killCount.load() != killsBefore || (cancelled && cancelled())) {
            stopped = true;
            process.kill();
            process.waitForFinished(-1);
        }
    }
    output += process.readAllStandardOutput();
    // A helper that ended just as killAll() came fails like one that was stopped.
    if (stopped || killCount.load() != killsBefore || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return RenderProtocol::decode(output, request);
}

void RenderService::killAll()
{
    ++killCount;
}

} // namespace tessaly
