#include "app/TessalyAppDelegate.h"

#include "cache/DatabaseSession.h"
#include "platform/SqliteDatabase.h"
#include "platform/SystemLog.h"
#include "platform/widgets/Alert.h"
#include "ui/ResultListController.h"
#include "ui/UserTexts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>

namespace tessaly {

bool TessalyAppDelegate::validateMenuItem() const
{
    // Copy and delete need a selection; export is kept off without one too, as it would do nothing.
    return !results_->selectionIndexes().empty();
}

void TessalyAppDelegate::copy()
{
    const std::vector<CacheItemPtr> items = results_->selectedObjects();
    if (items.empty())
        return;
    // The clipboard holds one text: the URLs go on it one a line, in table order.
    QStringList urls;
    for (const CacheItemPtr &item : items)
        urls << item->url();
    QGuiApplication::clipboard()->setText(urls.join(QLatin1Char('\n')));
}

void TessalyAppDelegate::del()
{
    deleteResources();
}

void TessalyAppDelegate::deleteResources()
{
    Alert alert;
    alert.setMessageText(texts::deleteItemsMessage(qint64(results_->selectionIndexes().size())));
    alert.setInformativeText(texts::deleteItemsInformative);
    alert.addButtonWithTitle(texts::okButton);
    alert.addButtonWithTitle(texts::cancelButton);
    alert.beginSheetModalForWindow(window_.get(), [weak = weak_from_this()](int returnCode) {
        if (returnCode != Alert::firstButtonReturn)
            return;
        if (const auto self = weak.lock())
            self->didConfirmDeleteResources();
    });
}

void TessalyAppDelegate::didConfirmDeleteResources()
{
    IndexSet goneRows;
    {
        // Waits here, on the main thread, while a running search holds the database lock.
        const DatabaseSession session;
        if (!session.isOpen())
            return;
        const SqliteDatabase &db = session.database();

        // The items selected now, when the user has confirmed, with their rows.
        const std::vector<CacheItemPtr> items = results_->selectedObjects();
        auto row = results_->selectionIndexes().begin();
        bool databaseItemStayed = false;
        for (const CacheItemPtr &item : items) {
            if (item->deleteFromCache()) {
                goneRows.insert(*row);
            } else if (item->entryId()) {
                // The item has logged its database error.
                databaseItemStayed = true;
            } else {
                SystemLog::log(QStringLiteral("Could not delete %1").arg(item->url()));
            }
            ++row;
        }
        // Once for the whole selection, with the latest failure: a later entry that was deleted
        // cannot hide an earlier one that stayed.
        if (databaseItemStayed && db.lastFailure())
            showDatabaseError(qint32(db.lastFailure()->code));
    }
    // Only the rows of items that are gone leave the list; the others stay selected.
    results_->removeObjectsAtArrangedObjectIndexes(goneRows);
}

} // namespace tessaly
