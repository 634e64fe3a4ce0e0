#include "app/CommandController.h"

#include "app/ResponderChain.h"
#include "app/SearchController.h"
#include "platform/widgets/Alert.h"
#include "ui/ResultListController.h"
#include "ui/UserTexts.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>

namespace tessaly {

CommandController::CommandController(QMainWindow *window, SearchController &search)
    : window_(window), search_(search)
{
}

bool CommandController::validateMenuItem() const
{
    // Copy and delete need a selection; export is kept off without one too, as it would do nothing.
    // All three wait while a deletion runs.
    return !deleting_ && !search_.results()->selectionIndexes().empty();
}

void CommandController::copy()
{
    const std::vector<CacheItemPtr> items = search_.results()->selectedObjects();
    if (items.empty())
        return;
    // The clipboard holds one text: the URLs go on it one a line, in table order.
    QStringList urls;
    for (const CacheItemPtr &item : items)
        urls << item->url();
    QGuiApplication::clipboard()->setText(urls.join(QLatin1Char('\n')));
}

void CommandController::deleteResources(const OperationTarget<DeleteOperationDelegate> &target)
{
    Alert alert;
    alert.setMessageText(texts::deleteItemsMessage(qint64(search_.results()->selectionIndexes().size())));
    alert.setInformativeText(texts::deleteItemsInformative);
    alert.addButtonWithTitle(texts::okButton);
    alert.addButtonWithTitle(texts::cancelButton);
    alert.beginSheetModalForWindow(window_, [weak = weak_from_this(), target](int returnCode) {
        if (returnCode != Alert::firstButtonReturn)
            return;
        if (const auto self = weak.lock())
            self->didConfirmDeleteResources(target);
    });
}

void CommandController::didConfirmDeleteResources(const OperationTarget<DeleteOperationDelegate> &target)
{
    // The commands are off while a deletion runs; a direct call waits for its end like they do.
    if (deleting_)
        return;
    // The items selected now, when the user has confirmed: they find their own rows when the
    // deletion ends, wherever a search or a new order has put them meanwhile.
    DeleteRequest request{search_.results()->selectedObjects(), target};
    setDeletionRunning(true);
    search_.operations()->addOperation(std::make_shared<DeleteOperation>(std::move(request)));
}

void CommandController::didDeleteResources(const DeletionReport &report)
{
    // Once for the whole selection, with the latest failure: a later entry that was deleted cannot
    // hide an earlier one that stayed.
    if (report.databaseError)
        search_.showDatabaseError(*report.databaseError);
    // Only the rows of items that are gone leave the list; the others stay selected.
    search_.results()->removeObjects(report.deleted);
    setDeletionRunning(false);
}

void CommandController::setDeletionRunning(bool running)
{
    deleting_ = running;
    search_.searchField()->setEnabled(!running);
    window_->findChild<QWidget *>(QStringLiteral("typeFilterPopUp"))->setEnabled(!running);
    window_->findChild<QAction *>(QStringLiteral("refreshAction"))->setEnabled(!running);
    if (running) {
        for (const char *name : {"copyAction", "deleteAction", "exportAction"})
            window_->findChild<QAction *>(QString::fromLatin1(name))->setEnabled(false);
    } else {
        // The selection may be as it was; the commands follow it again.
        window_->findChild<ResponderChain *>()->validateMenuItems();
    }
}

} // namespace tessaly
