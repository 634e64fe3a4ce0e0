#include "ui/ResultTableModel.h"

namespace tessaly {

ResultTableModel::ResultTableModel(ResultListController *results, QObject *parent)
    : QAbstractTableModel(parent), results_(results)
{
    // A batch can land anywhere in the sorted list, so each change is one reset rather than a
    // scatter of row insertions.
    connect(results_, &ResultListController::arrangedObjectsAboutToChange, this,
            &ResultTableModel::beginResetModel);
    connect(results_, &ResultListController::arrangedObjectsChanged, this, &ResultTableModel::endResetModel);
}

namespace {

// Sizes line up on their units; a date, centred, keeps clear of the size beside it. Other columns
// take the view's default.
QVariant alignmentForColumn(int column)
{
    switch (column) {
    case ResultTableModel::SizeColumn:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case ResultTableModel::DateColumn:
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

} // namespace

QString ResultTableModel::sortKeyForColumn(int column)
{
    switch (column) {
    case NameColumn:
        return QStringLiteral("filename");
    case UrlColumn:
        return QStringLiteral("url");
    case TypeColumn:
        return QStringLiteral("type");
    case SizeColumn:
        return QStringLiteral("size");
    default:
        return QStringLiteral("date");
    }
}

int ResultTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(results_->arrangedObjects().size());
}

int ResultTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= results_->arrangedObjects().size())
        return {};
    const CacheItemInterface &item = *results_->arrangedObjects()[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return item.filename();
        case UrlColumn:
            return item.url();
        case TypeColumn:
            return item.type();
        case SizeColumn:
            return sizeFormatter_.stringForObjectValue(item.size());
        case DateColumn:
            return item.dateString();
        }
        break;
    case Qt::DecorationRole:
        if (index.column() == NameColumn)
            return item.icon();
        break;
    case Qt::ToolTipRole:
        if (index.column() == UrlColumn || index.column() == NameColumn)
            return item.url();
        break;
    case Qt::TextAlignmentRole:
        return alignmentForColumn(index.column());
    }
    return {};
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Each title stands where its column's texts stand.
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) {
        if (const QVariant alignment = alignmentForColumn(section); alignment.isValid())
            return alignment;
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return tr("Name");
    case UrlColumn:
        return tr("URL");
    case TypeColumn:
        return tr("Type");
    case SizeColumn:
        return tr("Size");
    case DateColumn:
        return tr("Date");
    }
    return {};
}

void ResultTableModel::sort(int column, Qt::SortOrder order)
{
    results_->setSortDescriptors({{sortKeyForColumn(column), order == Qt::AscendingOrder}});
}

} // namespace tessaly
