#include "ui/list_models.h"

#include <QApplication>
#include <QStyle>

namespace nimbrel {

QString displayName(const std::string& name)
{
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(lists_.fileCount());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    return displayName(lists_.fileEntry(static_cast<std::size_t>(index.row())));
}

void FileListModel::reset()
{
    beginResetModel();
    endResetModel();
}

int FolderListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(lists_.treeRows().size());
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FolderRow& row = lists_.treeRows()[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString(row.depth * 2, QChar(' ')) + displayName(row.name);
    case Qt::DecorationRole:
        return QApplication::style()->standardIcon(row.open ? QStyle::SP_DirOpenIcon
                                                            : QStyle::SP_DirClosedIcon);
    default:
        return {};
    }
}

void FolderListModel::reset()
{
    beginResetModel();
    endResetModel();
}

int FolderListModel::pathRow() const
{
    const auto& rows = lists_.treeRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].path == lists_.treePath())
            return static_cast<int>(i);
    return -1;
}

}  // namespace nimbrel
