/*
 * Shows the delegate's alerts as sheets on its main window: a database error alert whose texts
 * depend on the SQLite code, and a prompt offering to open the system privacy settings. The
 * prompt's reply records the user's choice as an analytics event either way.
 */
#include "app/TessalyAppDelegate.h"

#include "platform/widgets/Alert.h"
#include "platform/Analytics.h"
#include "platform/Workspace.h"
#include "ui/UserTexts.h"

#include <QMainWindow>

namespace tessaly {

namespace {
// SQLite's busy result code, which gets its own message.
constexpr qint32 sqliteBusy = 5;
}

void TessalyAppDelegate::showDatabaseError(qint32 code)
{
    Alert alert;
    if (code == sqliteBusy) {
        alert.setMessageText(texts::databaseBusyMessage);
        alert.setInformativeText(texts::databaseBusyInformative);
    } else {
        alert.setMessageText(texts::databaseErrorMessage);
        alert.setInformativeText(texts::databaseErrorInformative);
    }
    alert.addButtonWithTitle(texts::okButton);
    // No reply handler: the single OK button needs none.
    alert.beginSheetModalForWindow(window_.get(), {});
}

void TessalyAppDelegate::openPromptToPrivacySettings()
{
    Alert alert;
    alert.setAlertStyle(Alert::Style::Informational);
    alert.setMessageText(texts::permissionMessage);
    alert.setInformativeText(texts::permissionInformative);
    alert.addButtonWithTitle(texts::openPrivacySettingsButton);
    alert.addButtonWithTitle(texts::cancelButton);
    // Holds the delegate weakly, so a delegate already gone when the sheet is answered opens
    // nothing, yet the event is still tracked.
    alert.beginSheetModalForWindow(window_.get(), [weak = weak_from_this()](int returnCode) {
        QString openSettings = QStringLiteral("no");
        if (returnCode == Alert::firstButtonReturn) {
            if (const auto self = weak.lock())
                self->openPrivacySettings();
            openSettings = QStringLiteral("yes");
        }
        Analytics::trackEvent(QStringLiteral("Permission request"),
                              {{QStringLiteral("open privacy settings"), openSettings}});
    });
}

void TessalyAppDelegate::openPrivacySettings()
{
    Workspace::openURL(
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles")));
}

} // namespace tessaly
