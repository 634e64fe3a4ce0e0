#pragma once

#include <QString>

namespace tessaly::texts {

// Every text of the main window's alerts and status bar, in one place.

inline const QString databaseBusyMessage = QStringLiteral("Cache database is busy");
inline const QString databaseBusyInformative = QStringLiteral(
    "Try to stop Safari loading by closing some active tabs or windows, then refresh results.");
inline const QString databaseErrorMessage = QStringLiteral("Cache database error");
inline const QString databaseErrorInformative =
    QStringLiteral("An error occurred while dealing with cache database.");
inline const QString okButton = QStringLiteral("OK");

inline const QString permissionMessage =
    QStringLiteral("Tessaly needs your permission to access Safari cache folder");
inline const QString permissionInformative = QStringLiteral(
    "Please add Tessaly to the list of apps allowed to access your files.\n\nChoose Open Privacy Settings "
    "and "
    "click on the padlock to unlock the settings panel. Click on the \u2018+\u2019 button and search for "
    "\u201Ctessaly\u201D, select the app and validate.");
inline const QString openPrivacySettingsButton = QStringLiteral("Open Privacy Settings");
inline const QString cancelButton = QStringLiteral("Cancel");

// The confirmation asked before a deletion of count selected items.
QString deleteItemsMessage(qint64 count);
inline const QString deleteItemsInformative = QStringLiteral("Deleted items cannot be restored.");

// The export sheet's count of the items still to export.
QString itemsToExport(qint64 count);

// The status bar's count: of all items, or of the selected ones when there is a selection.
QString itemsCount(qint64 itemCount, qint64 selectedCount);

} // namespace tessaly::texts
