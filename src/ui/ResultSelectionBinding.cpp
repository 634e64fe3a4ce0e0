/*
 * Keeps the result list's selection indexes and a table's selection model in step, in both
 * directions. When the list's selection changes or the table's model resets, showListSelection
 * rebuilds the table's selection from the list's index set. When the table's selection changes,
 * takeTableSelection turns the selected ranges back into row indexes and hands them to the list.
 * While the list's selection is being written into the table, updating_ is set, so the table's own
 * selectionChanged does not send the same selection back to the list.
 */
#include "ui/ResultSelectionBinding.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>

namespace tessaly {

ResultSelectionBinding::ResultSelectionBinding(ResultListController *results, QItemSelectionModel *selection,
                                               QObject *parent)
    : QObject(parent), results_(results), selection_(selection)
{
    connect(results_, &ResultListController::selectionIndexesChanged, this,
            &ResultSelectionBinding::showListSelection);
    // A reset of the table's model clears the table's selection; the list's selection stands.
    connect(selection_->model(), &QAbstractItemModel::modelReset, this,
            &ResultSelectionBinding::showListSelection);
    connect(selection_, &QItemSelectionModel::selectionChanged, this,
            &ResultSelectionBinding::takeTableSelection);
}

void ResultSelectionBinding::showListSelection()
{
    const QAbstractItemModel *model = selection_->model();
    // Each range runs to the last column, so a selected row is marked across its whole width.
    const int lastColumn = model->columnCount() - 1;
    QItemSelection rows;
    // One range per run of neighbouring rows: selecting all of a long list stays cheap.
    const IndexSet &indexes = results_->selectionIndexes();
    // The inner loop moves it past each run, which is why the outer loop has no step of its own.
    // For example, indexes met as 2, 3, 4, 7 give one range for rows 2 to 4 and one for row 7.
    for (auto it = indexes.begin(); it != indexes.end();) {
        const qsizetype first = *it;
        qsizetype last = first;
        while (++it != indexes.end() && *it == last + 1)
            ++last;
        rows.select(model->index(int(first), 0), model->index(int(last), lastColumn));
    }
    // This has to be set before the write: select() signals selectionChanged, and without the flag
    // takeTableSelection would write the same indexes straight back into the list.
    updating_ = true;
    selection_->select(rows, QItemSelectionModel::ClearAndSelect);
    updating_ = false;
}

void ResultSelectionBinding::takeTableSelection()
{
    if (updating_)
        return;
    IndexSet indexes;
    // Every row of every range is collected, whatever columns the range covers.
    for (const QItemSelectionRange &range : selection_->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            indexes.insert(row);
    results_->setSelectionIndexes(std::move(indexes));
}

} // namespace tessaly
