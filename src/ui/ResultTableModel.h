#pragma once

#include "ui/FileSizeFormatter.h"
#include "ui/ResultListController.h"

#include <QAbstractTableModel>

namespace tessaly {

// Shows the result list's arranged items as table rows: name (with the file-type icon), URL, type,
// size and date. Sorting by a column sets the list's sort descriptor.
// Threads: main thread.
class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, UrlColumn, TypeColumn, SizeColumn, DateColumn, ColumnCount };

    explicit ResultTableModel(ResultListController *results, QObject *parent = nullptr);

    // The sort key of the column; the date key for a column out of range.
    static QString sortKeyForColumn(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    ResultListController *results_;
    FileSizeFormatter sizeFormatter_;
};

} // namespace tessaly
