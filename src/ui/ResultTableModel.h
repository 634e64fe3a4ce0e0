#pragma once

#include "ui/FileSizeFormatter.h"
#include "ui/ResultListController.h"

#include <QAbstractTableModel>

namespace tessaly {

// Shows the result list's arranged items as table rows: name (with the file-type icon), URL, type,
// size and date. Sorting by a column sets the list's sort descriptor. A change of the list moves the
// rows in place (a layout change), so that the view keeps its current row, selection and scroll
// position; only new content resets the table. Texts longer than kShownTextLength are shown cut
// (the items keep them whole for search, sort, copy and export): laying out a megabyte of URL on
// every paint would freeze the window.
// Threads: main thread.
class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, UrlColumn, TypeColumn, SizeColumn, DateColumn, ColumnCount };

    explicit ResultTableModel(ResultListController *results, QObject *parent = nullptr);

    static constexpr qsizetype kShownTextLength = 1000;

    // The sort key of the column; the date for a column out of range.
    static SortKey sortKeyForColumn(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void listAboutToChange();
    void listChanged();

    ResultListController *results_;
    FileSizeFormatter sizeFormatter_;
};

} // namespace tessaly
