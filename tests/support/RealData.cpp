/*
 * Finds the real sample folder under the shared directory set at build time, and decides whether
 * its absence skips a run or fails it.
 */
#include "support/RealData.h"

#include <QFileInfo>

#include <cstdio>

namespace tessaly::test {

QString realDataFolder()
{
    return QStringLiteral(TESSALY_SHARED_DIR "/realdata");
}

bool hasRealData()
{
    return QFileInfo(realDataFolder()).isDir();
}

bool realDataRequired()
{
    // An unset or non-numeric value reads as 0, so only a nonzero integer requires the samples.
    return qEnvironmentVariableIntValue("TESSALY_REQUIRE_REALDATA") != 0;
}

QString missingRealData()
{
    QString reason = QStringLiteral("no real cache samples at %1").arg(realDataFolder());
    if (realDataRequired())
        reason += QStringLiteral(" (TESSALY_REQUIRE_REALDATA is set)");
    return reason;
}

int exitWithoutRealData()
{
    std::fprintf(stderr, "%s: %s\n", realDataRequired() ? "FAILED" : "SKIPPED",
                 qPrintable(missingRealData()));
    // 1 when the samples are required, otherwise 77, which CTest counts as skipped.
    return realDataRequired() ? 1 : kSkippedExitCode;
}

} // namespace tessaly::test
