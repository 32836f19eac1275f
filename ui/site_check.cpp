#include "ui/site_check.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/site_views.h"

namespace nimbrel {

namespace {

class CheckModel : public QAbstractTableModel {
public:
    CheckModel(std::vector<CheckRow> rows, QObject* parent)
        : QAbstractTableModel(parent), rows_(std::move(rows))
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : 5;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const CheckRow& row = rows_[static_cast<std::size_t>(index.row())];
        const bool spelling = row.kind == "spelling";
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            switch (index.column()) {
            case 0: return row.kind;
            case 1: return row.page;
            case 2: return row.line ? QString::number(row.line) : QString();
            case 3: return row.written;
            default: return row.exact;
            }
        case kSortRole:
            return index.column() == 2 ? QVariant(qulonglong(row.line))
                                       : index.data(Qt::DisplayRole);
        case kMarkedRunsRole:
            if (spelling && index.column() == 3)
                return QVariant::fromValue(changedRuns(row.written, row.exact));
            if (spelling && index.column() == 4)
                return QVariant::fromValue(changedRuns(row.exact, row.written));
            return {};
        case Qt::TextAlignmentRole:
            return index.column() == 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* const names[] = {"Kind", "Page", "Line", "As written",
                                            "Exact spelling"};
        return QString(names[section]);
    }

private:
    std::vector<CheckRow> rows_;
};

}  // namespace

SiteCheckDialog::SiteCheckDialog(const QString& folder, const QString& summaryText,
                                 std::vector<CheckRow> rows, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("Check Site");
    setModal(true);
    setSizeGripEnabled(true);

    auto* heading = new QLabel("Site folder: " + folder, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    summary = new QLabel(summaryText, this);
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    QFont bold = summary->font();
    bold.setBold(true);
    summary->setFont(bold);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    filter = new QLineEdit(this);
    filter->setClearButtonEnabled(true);
    filter->setPlaceholderText("Show only the pages whose path contains this text");
    auto* filterLabel = new QLabel("&Filter:", this);
    filterLabel->setBuddy(filter);

    auto* model = new CheckModel(std::move(rows), this);
    auto* proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model);
    proxy->setFilterKeyColumn(1);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy->setSortRole(kSortRole);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    connect(filter, &QLineEdit::textChanged, proxy, &QSortFilterProxyModel::setFilterFixedString);
    table = tableView(this);
    table->setModel(proxy);
    table->setSortingEnabled(true);
    table->sortByColumn(-1, Qt::AscendingOrder);  // page order until a header is clicked
    table->setItemDelegate(new MarkedTextDelegate(table));
    const QFontMetrics metrics(table->font());
    table->header()->resizeSection(0, metrics.horizontalAdvance("spelling") * 3 / 2);
    table->header()->resizeSection(1, metrics.horizontalAdvance('x') * 28);
    table->header()->resizeSection(2, metrics.horizontalAdvance("000000"));
    table->header()->resizeSection(3, metrics.horizontalAdvance('x') * 28);
    addCopyShortcut(table);
    auto* tableLabel = new QLabel("&References (Ctrl+C copies the selected rows):", this);
    tableLabel->setBuddy(table);

    copyButton = plainButton("C&opy", this);
    copyButton->setEnabled(false);
    closeButton = plainButton("C&lose", this);
    connect(copyButton, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(selectedRowsText(table));
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        copyButton->setEnabled(table->selectionModel()->hasSelection());
    });

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copyButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(summary);
    layout->addLayout(filterRow);
    layout->addWidget(tableLabel);
    layout->addWidget(table, 1);
    layout->addLayout(buttons);
    setTabOrder(filter, table);
    setTabOrder(table, copyButton);
    setTabOrder(copyButton, closeButton);
    table->setFocus();
    resize(sizeOnScreen(this, QSize(960, 560)));
}

QStringList SiteCheckDialog::shownRows() const
{
    QStringList out;
    const QAbstractItemModel* model = table->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        out << cells.join('\t');
    }
    return out;
}

}  // namespace nimbrel
