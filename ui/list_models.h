#pragma once
// Item models over the core lists: the views ask for rows as they paint them, so a
// folder of 100,000 files fills the file list without 100,000 widgets.
#include <QAbstractListModel>

#include "engine/lists.h"

namespace nimbrel {

class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileListModel(const Lists& lists, QObject* parent = nullptr)
        : QAbstractListModel(parent), lists_(lists)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void reset();

private:
    const Lists& lists_;
};

class FolderListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FolderListModel(const Lists& lists, QObject* parent = nullptr)
        : QAbstractListModel(parent), lists_(lists)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void reset();
    // The row that shows the list's own path.
    int pathRow() const;

private:
    const Lists& lists_;
};

// Names are bytes; shown as UTF-8 where they are, with replacement marks where not.
QString displayName(const std::string& name);

}  // namespace nimbrel
