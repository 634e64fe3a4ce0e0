// Entry point of the logic tests, built once for each kind of application object: a core one, a GUI
// one for the tests that draw (pictures, fonts and PDF pages need it; on the offscreen platform), and
// one with widgets for the app layer's tests. A private home folder keeps the tests from reading or
// writing the real one. A program whose every test was skipped exits with the code that CTest counts
// as skipped, so that a run without its inputs never shows as passed.
#include "support/PrivateHome.h"
#include "support/RealData.h"

#if defined(TESSALY_TEST_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(TESSALY_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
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
    if (failed == 0 && tests.skipped_test_count() > 0 && tests.skipped_test_count() == tests.test_to_run_count())
        return tessaly::test::kSkippedExitCode;
    return failed;
}
