#pragma once

#include <QString>

namespace tessaly::test {

// The real cache samples in the shared folder chosen when the build was configured
// (TESSALY_SHARED_DIR). Without them the tests that read them are skipped, unless
// TESSALY_REQUIRE_REALDATA=1 is set (as CI does): then they fail, so that a missing folder can
// never pass as a clean run.
// Threads: any thread.
QString realDataFolder();
bool hasRealData();
bool realDataRequired();
// Why a test that reads the samples does not run.
QString missingRealData();

// The exit code by which a test program tells CTest that it was skipped as a whole.
inline constexpr int kSkippedExitCode = 77;

// For a program that only reads the samples: its exit code when they are missing (skipped, or 1
// when they are required), after saying why.
int exitWithoutRealData();

} // namespace tessaly::test

// Ends a GoogleTest test that reads the samples when they are missing: skipped, or failed when
// they are required.
#define TESSALY_SKIP_WITHOUT_REAL_DATA()                                                                     \
    if (tessaly::test::hasRealData()) {                                                                      \
    } else if (tessaly::test::realDataRequired())                                                            \
        FAIL() << tessaly::test::missingRealData().toStdString();                                            \
    else                                                                                                     \
        GTEST_SKIP() << tessaly::test::missingRealData().toStdString()
