/*
 * Builds a window-modal QMessageBox from the alert's settings, opens it without blocking and maps
 * the clicked button back to a return code. The box deletes itself on close, and the finished
 * handler holds its own copies of what it needs, so the Alert object is never touched afterwards.
 */
#include "platform/widgets/Alert.h"

#include "platform/widgets/ApplicationMain.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tessaly {

namespace {
QMessageBox::Icon iconForStyle(Alert::Style style)
{
    switch (style) {
    case Alert::Style::Informational:
        return QMessageBox::Information;
    case Alert::Style::Critical:
        return QMessageBox::Critical;
    case Alert::Style::Warning:
        break;
    }
    // Warning, and any value not listed, falls out of the switch to the warning icon.
    return QMessageBox::Warning;
}
} // namespace

void Alert::beginSheetModalForWindow(QWidget *window, std::function<void(int returnCode)> completion) const
{
    auto *box = new QMessageBox(iconForStyle(style_), QString(), messageText_, QMessageBox::NoButton, window);
    box->setInformativeText(informativeText_);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);

    // With no buttons added a single "OK" button is shown, so first() and last() below always
    // exist.
    const QStringList titles = buttons_.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons_;
    QList<QAbstractButton *> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons.append(box->addButton(titles.at(i), role));
    }
    box->setDefaultButton(static_cast<QPushButton *>(buttons.first()));
    box->setEscapeButton(buttons.last());
    offerQuit(box, window);

    QObject::connect(box, &QMessageBox::finished, box,
                     [box, buttons, window, completion = std::move(completion)] {
                         // An alert ends by the user's answer, so the keys go back to its window, also where
                         // no window manager hands them on.
                         if (window && (!QApplication::activeWindow() || QApplication::activeWindow() == box))
                             window->activateWindow();
                         qsizetype index = buttons.indexOf(box->clickedButton());
                         // When no button was recorded as clicked the index is -1 and the last
                         // button is taken; e.g. with three buttons, the second gives 1001 and
                         // such a close gives 1002.
                         if (index < 0)
                             index = buttons.size() - 1;
                         if (completion)
                             completion(firstButtonReturn + int(index));
                     });
    box->open();
}

} // namespace tessaly
