// Entry point of the logic tests: a GUI application object on the offscreen platform (pictures,
// fonts and PDF pages need one), with widgets only in the build for the app layer's tests, and a
// private home folder so that nothing reads or writes the real one. A program whose every test was skipped
// exits with the code that CTest counts as skipped, so that a run without its inputs never shows as passed.
#include "support/PrivateHome.h"
#include "support/RealData.h"

#ifdef TESSALY_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tessaly::test::usePrivateHome();
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    const ::testing::UnitTest &tests = *::testing::UnitTest::GetInstance();
    if (failed == 0 && tests.skipped_test_count() > 0 &&
        tests.skipped_test_count() == tests.test_to_run_count())
        return tessaly::test::kSkippedExitCode;
    return failed;
}
