/*
 * Builds the status bar's count, the deletion question and the export count, choosing singular or
 * plural wording from the numbers.
 */
#include "ui/UserTexts.h"

namespace tessaly::texts {

QString itemsCount(qint64 itemCount, qint64 selectedCount)
{
    // Any selection outranks the total; for example 3 and 10 give "3 of 10 selected".
    if (selectedCount == 1)
        return QStringLiteral("1 of %1 selected").arg(itemCount);
    if (selectedCount > 1)
        return QStringLiteral("%1 of %2 selected").arg(selectedCount).arg(itemCount);
    if (itemCount == 0)
        return QStringLiteral("No items");
    if (itemCount == 1)
        return QStringLiteral("1 item");
    return QStringLiteral("%1 items").arg(itemCount);
}

QString deleteItemsMessage(qint64 count)
{
    // Zero and one both get the singular question.
    if (count < 2)
        return QStringLiteral("Delete selected item?");
    return QStringLiteral("Delete the %1 selected items?").arg(count);
}

QString itemsToExport(qint64 count)
{
    return QStringLiteral("Items to export: %1").arg(count);
}

} // namespace tessaly::texts
