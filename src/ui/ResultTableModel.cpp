#include "ui/ResultTableModel.h"

#include "platform/widgets/IconProvider.h"

namespace tessaly {

ResultTableModel::ResultTableModel(ResultListController *results, QObject *parent)
    : QAbstractTableModel(parent), results_(results)
{
    connect(results_, &ResultListController::arrangedObjectsAboutToChange, this,
            &ResultTableModel::listAboutToChange);
    connect(results_, &ResultListController::arrangedObjectsChanged, this, &ResultTableModel::listChanged);
}

namespace {

// A batch lands anywhere in the sorted list: one layout change moves the rows that the view holds on
// to, where a scatter of row insertions would each cost the view a pass over all rows. The rows keep
// no state of their own in the view (one height for all, none hidden, the row header unseen), so a
// change that only adds rows tells the views that the rows need no remapping: the row header would
// otherwise go over all its rows at each change, and takes the larger count in its next layout instead.
QAbstractItemModel::LayoutChangeHint hintFor(const ResultListController &results)
{
    return results.isAddingRows() ? QAbstractItemModel::HorizontalSortHint
                                  : QAbstractItemModel::NoLayoutChangeHint;
}

} // namespace

void ResultTableModel::listAboutToChange()
{
    if (results_->isReplacingContent())
        beginResetModel();
    else
        emit layoutAboutToBeChanged({}, hintFor(*results_));
}

void ResultTableModel::listChanged()
{
    if (results_->isReplacingContent()) {
        endResetModel();
        return;
    }
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before) {
        const qsizetype row = results_->movedIndex(index.row());
        after << (row >= 0 ? createIndex(int(row), index.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, hintFor(*results_));
}

namespace {

QString shownText(const QString &text)
{
    if (text.size() <= ResultTableModel::kShownTextLength)
        return text;
    return text.first(ResultTableModel::kShownTextLength) + QChar(0x2026);
}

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

SortKey ResultTableModel::sortKeyForColumn(int column)
{
    switch (column) {
    case NameColumn:
        return SortKey::Filename;
    case UrlColumn:
        return SortKey::Url;
    case TypeColumn:
        return SortKey::Type;
    case SizeColumn:
        return SortKey::Size;
    default:
        return SortKey::Date;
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
            return shownText(item.filename());
        case UrlColumn:
            return shownText(item.url());
        case TypeColumn:
            return shownText(item.type());
        case SizeColumn:
            return sizeFormatter_.stringForObjectValue(item.size());
        case DateColumn:
            return item.dateString();
        }
        break;
    case Qt::DecorationRole:
        if (index.column() == NameColumn)
            return IconProvider::iconForFileType(item.iconExtension());
        break;
    case Qt::ToolTipRole:
        if (index.column() == UrlColumn || index.column() == NameColumn)
            return shownText(item.url());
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
