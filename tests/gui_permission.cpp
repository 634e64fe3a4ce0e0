// The main window when Safari's cache database cannot be opened: the permission prompt at launch
// and at every search trigger, and its usage event.

#include "support/AppTestSupport.h"
#include "support/UrlRecorder.h"
#include "ui/UserTexts.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

using namespace tessaly;
using namespace tessaly::test;

class PermissionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The private home holds no Safari folder at all, so the database cannot be opened.
        QDesktopServices::setUrlHandler(QStringLiteral("x-apple.systempreferences"), &recorder_, "openUrl");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("x-apple.systempreferences")); }

    void promptsAtLaunchAndAtEveryTrigger()
    {
        const auto delegate = launchApplication();

        QMessageBox *prompt = waitForAlert(*delegate);
        QVERIFY(prompt);
        QCOMPARE(prompt->text(),
                 QStringLiteral("Tessaly needs your permission to access Safari cache folder"));
        QCOMPARE(
            prompt->informativeText(),
            QStringLiteral("Please add Tessaly to the list of apps allowed to access your files.\n\nChoose "
                           "Open Privacy Settings and click on the padlock to unlock the settings panel. "
                           "Click on the ‘+’ button and search for “tessaly”, select the app and validate."));
        QCOMPARE(buttonTitles(prompt), QStringList({"Open Privacy Settings", "Cancel"}));
        QCOMPARE(prompt->icon(), QMessageBox::Information);
        QCOMPARE(prompt->windowModality(), Qt::WindowModal);
        QVERIFY(answerAlert(prompt, QStringLiteral("Cancel")));
        QCOMPARE(recordedEvents(QStringLiteral("Permission request")).size(), 1);

        // A keystroke in the search field.
        QTest::keyClick(delegate->searchController().searchField(), Qt::Key_A);
        prompt = waitForAlert(*delegate);
        QVERIFY(prompt);
        QVERIFY(answerAlert(prompt, QStringLiteral("Open Privacy Settings")));
        QCOMPARE(
            recorder_.opened,
            QList<QUrl>({QUrl("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles")}));

        // The refresh control.
        delegate->window()->findChild<QToolButton *>(QStringLiteral("refreshButton"))->click();
        prompt = waitForAlert(*delegate);
        QVERIFY(prompt);
        QTest::keyClick(prompt, Qt::Key_Escape);
        drainMainQueue();
        QVERIFY(!openAlert(*delegate));

        const QList<QJsonObject> answers = recordedEvents(QStringLiteral("Permission request"));
        QCOMPARE(answers.size(), 3);
        QStringList values;
        for (const QJsonObject &event : answers)
            values << event.value("properties").toObject().value("open privacy settings").toString();
        QCOMPARE(values, QStringList({"no", "yes", "no"}));

        // No run was started: no id taken, no operation queued, nothing listed, no listing event.
        QCOMPARE(delegate->searchController().searchId(), 0);
        QCOMPARE(delegate->searchController().operations()->operationCount(), 0);
        QCOMPARE(delegate->window()->findChild<QLabel *>(QStringLiteral("itemsCountLabel"))->text(),
                 QStringLiteral("No items"));
        QVERIFY(recordedEvents(QStringLiteral("First listing")).isEmpty());
    }

private:
    UrlRecorder recorder_; // the system's settings application
};

TESSALY_GUI_TEST_MAIN(PermissionTest)
#include "gui_permission.moc"
