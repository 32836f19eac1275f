#include "ui/site_preview.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

#include "site/page_io.h"
#include "site/report.h"
#include "ui/site_views.h"
#include "ui/site_worker.h"

namespace nimbrel {

namespace {

const char* const kTabNames[kPlanTabs] = {"&Renames", "&Pages", "Pro&blems"};
const char* const kDetailHeaders[kPlanTabs] = {"New path", "References", "Count or reason"};

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A column's text of a row: kind, path, new path or count.
const QString& text(const PlanRow& row, int column)
{
    return column == 0 ? row.kind : column == 1 ? row.path : row.detail;
}

}  // namespace

class SitePreviewDialog::RowsModel : public QAbstractTableModel {
public:
    RowsModel(std::vector<PlanRow> rows, QObject* parent)
        : QAbstractTableModel(parent), rows_(std::move(rows))
    {
    }
    const PlanRow& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }
    const std::vector<PlanRow>& rows() const { return rows_; }
    void setDetailHeader(const QString& header)
    {
        detailHeader_ = header;
        emit headerDataChanged(Qt::Horizontal, 2, 2);
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return text(row(index.row()), index.column());
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QString("Kind") : section == 1 ? QString("Path") : detailHeader_;
    }

private:
    std::vector<PlanRow> rows_;
    QString detailHeader_;
};

// The rows of one tab whose path holds the filter's text, in any case; a count sorts as a
// number.
class SitePreviewDialog::RowsFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setTab(PlanTab tab)
    {
        tab_ = tab;
        invalidateFilter();
    }
    void setText(const QString& text)
    {
        text_ = text;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex&) const override
    {
        const PlanRow& row = rows().row(sourceRow);
        return row.tab == tab_ && (text_.isEmpty() || row.path.contains(text_, Qt::CaseInsensitive));
    }
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const PlanRow& a = rows().row(left.row());
        const PlanRow& b = rows().row(right.row());
        if (left.column() == 2 && a.counted && b.counted && a.count != b.count)
            return a.count < b.count;
        if (left.column() == 2 && a.counted != b.counted)
            return a.counted;
        const int order = QString::compare(text(a, left.column()), text(b, left.column()),
                                           Qt::CaseInsensitive);
        return order != 0 ? order < 0 : left.row() < right.row();
    }

private:
    const RowsModel& rows() const { return *static_cast<const RowsModel*>(sourceModel()); }
    PlanTab tab_ = PlanTab::Renames;
    QString text_;
};

// A page's changed references: line, the text before and after, and the line around it.
class SitePreviewDialog::ChangesModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setLines(std::vector<ReferenceLine> lines)
    {
        beginResetModel();
        lines_ = std::move(lines);
        endResetModel();
    }
    const std::vector<ReferenceLine>& lines() const { return lines_; }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(lines_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : 4;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const ReferenceLine& line = lines_[static_cast<std::size_t>(index.row())];
        const int column = index.column();
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            switch (column) {
            case 0: return QString::number(line.line);
            case 1: return line.before;
            case 2: return line.after;
            default: return line.context;
            }
        }
        if (role == Qt::TextAlignmentRole && column == 0)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role == kMarkedRunsRole) {
            if (column == 1)
                return QVariant::fromValue(changedRuns(line.before, line.after));
            if (column == 2)
                return QVariant::fromValue(changedRuns(line.after, line.before));
            if (column == 3) {
                QList<int> runs = changedRuns(line.before, line.after);
                for (int i = 0; i < runs.size(); i += 2)
                    runs[i] += line.at;
                return QVariant::fromValue(runs);
            }
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* const names[] = {"Line", "Was", "Becomes", "In its line"};
        return QString(names[section]);
    }

private:
    std::vector<ReferenceLine> lines_;
};

SitePreviewDialog::SitePreviewDialog(const QString& folder, const QString& summaryText,
                                     std::shared_ptr<const site::Plan> plan,
                                     std::vector<PlanRow> rows, bool anythingToDo,
                                     QWidget* parent)
    : QDialog(parent), plan_(std::move(plan)), reader_(new SiteWorker(this))
{
    setWindowTitle("Make Site Case Safe");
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

    int counts[kPlanTabs] = {};
    for (const PlanRow& row : rows)
        ++counts[static_cast<int>(row.tab)];
    tabs = new QTabBar(this);
    tabs->setExpanding(false);
    tabs->setDrawBase(false);
    for (int tab = 0; tab < kPlanTabs; ++tab)
        tabs->addTab(QString("%1 (%2)").arg(kTabNames[tab]).arg(
            QString::fromStdString(site::numberText(static_cast<std::size_t>(counts[tab])))));

    filter = new QLineEdit(this);
    filter->setClearButtonEnabled(true);
    filter->setPlaceholderText("Show only the paths that contain this text");
    auto* filterLabel = new QLabel("&Filter:", this);
    filterLabel->setBuddy(filter);

    rows_ = new RowsModel(std::move(rows), this);
    filter_ = new RowsFilter(this);
    filter_->setSourceModel(rows_);
    table = tableView(this);
    table->setModel(filter_);
    // The plan's order until a header is clicked: no column is sorted on the way, which
    // for a large site would take longer than the rest of the dialog.
    table->header()->setSortIndicator(-1, Qt::AscendingOrder);
    table->setSortingEnabled(true);
    table->header()->resizeSection(0, table->fontMetrics().horizontalAdvance("rename") * 3 / 2);
    table->header()->resizeSection(1, table->fontMetrics().horizontalAdvance('x') * 48);
    addCopyShortcut(table);

    changesLabel = new QLabel(this);
    changesLabel->setTextFormat(Qt::PlainText);
    changesModel_ = new ChangesModel(this);
    changesView = tableView(this);
    changesView->setModel(changesModel_);
    changesView->setItemDelegate(new MarkedTextDelegate(changesView));
    changesView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    changesView->setTextElideMode(Qt::ElideRight);
    const QFontMetrics fixed(changesView->font());
    changesView->header()->resizeSection(0, fixed.horizontalAdvance("000000"));
    changesView->header()->resizeSection(1, fixed.horizontalAdvance('x') * 28);
    changesView->header()->resizeSection(2, fixed.horizontalAdvance('x') * 28);
    addCopyShortcut(changesView);
    auto* changesBuddy = new QLabel("C&hanges:", this);
    changesBuddy->setBuddy(changesView);
    auto* changesPane = new QWidget(this);
    auto* changesHead = new QHBoxLayout;
    changesHead->addWidget(changesBuddy);
    changesHead->addWidget(changesLabel, 1);
    auto* changesLayout = new QVBoxLayout(changesPane);
    changesLayout->setContentsMargins(0, 0, 0, 0);
    changesLayout->addLayout(changesHead);
    changesLayout->addWidget(changesView, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(table);
    split->addWidget(changesPane);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    copyButton = plainButton("C&opy", this);
    copyButton->setToolTip("Copies the selected rows (Ctrl+C in the list)");
    redirectsButton = plainButton("&Save Redirects...", this);
    redirectsButton->setEnabled(!plan_->renames.empty());
    applyButton = plainButton("&Apply", this);
    applyButton->setEnabled(anythingToDo);
    cancelButton = plainButton("&Cancel", this);
    connect(copyButton, &QPushButton::clicked, this, &SitePreviewDialog::copySelectedRows);
    connect(redirectsButton, &QPushButton::clicked, this,
            &SitePreviewDialog::saveRedirectsRequested);
    connect(applyButton, &QPushButton::clicked, this, &SitePreviewDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &SitePreviewDialog::reject);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copyButton);
    buttons->addWidget(redirectsButton);
    buttons->addStretch();
    buttons->addWidget(applyButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(summary);
    layout->addWidget(tabs);
    layout->addLayout(filterRow);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    setTabOrder(tabs, filter);
    setTabOrder(filter, table);
    setTabOrder(table, changesView);
    setTabOrder(changesView, copyButton);
    setTabOrder(copyButton, redirectsButton);
    setTabOrder(redirectsButton, applyButton);
    setTabOrder(applyButton, cancelButton);

    connect(tabs, &QTabBar::currentChanged, this,
            [this](int tab) { showTab(static_cast<PlanTab>(tab)); });
    connect(filter, &QLineEdit::textChanged, filter_, &RowsFilter::setText);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        copyButton->setEnabled(table->selectionModel()->hasSelection());
    });
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                const QModelIndex source = filter_->mapToSource(current);
                showPage(source.isValid() ? rows_->row(source.row()).page : -1);
            });
    connect(reader_, &SiteWorker::finished, this, [this] {
        if (readDone_)
            std::exchange(readDone_, {})();
    });

    const int first = counts[0] ? 0 : counts[1] ? 1 : counts[2] ? 2 : 0;
    showTab(static_cast<PlanTab>(first));
    copyButton->setEnabled(false);
    table->setFocus();
    resize(sizeOnScreen(this, QSize(960, 680)));
}

SitePreviewDialog::~SitePreviewDialog()
{
    // A page still being read is let go of: the dialog does not wait for a disk.
    reader_->abandon();
    releaseAside(std::move(plan_));
}

const std::vector<ReferenceLine>& SitePreviewDialog::pageChanges() const
{
    return changesModel_->lines();
}

void SitePreviewDialog::showTab(PlanTab tab)
{
    const int index = static_cast<int>(tab);
    if (tabs->currentIndex() != index)
        tabs->setCurrentIndex(index);  // comes back here
    filter_->setTab(tab);
    rows_->setDetailHeader(kDetailHeaders[index]);
    changesLabel->parentWidget()->setVisible(tab == PlanTab::Pages);
    const QModelIndex current = filter_->mapToSource(table->currentIndex());
    shownPage_ = -2;
    showPage(current.isValid() ? rows_->row(current.row()).page : -1);
}

QStringList SitePreviewDialog::shownRows() const
{
    QStringList out;
    for (int r = 0; r < filter_->rowCount(); ++r)
        out << filter_->index(r, 0).data().toString() + '\t' +
                   filter_->index(r, 1).data().toString() + '\t' +
                   filter_->index(r, 2).data().toString();
    return out;
}

bool SitePreviewDialog::selectPath(const QString& path)
{
    for (int r = 0; r < filter_->rowCount(); ++r)
        if (filter_->index(r, 1).data().toString() == path) {
            table->setCurrentIndex(filter_->index(r, 0));
            return true;
        }
    return false;
}

void SitePreviewDialog::copySelectedRows()
{
    const QString text = selectedRowsText(table);
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void SitePreviewDialog::setChanges(const QString& label, std::vector<ReferenceLine> changes)
{
    changesModel_->setLines(std::move(changes));
    changesLabel->setText(label);
}

void SitePreviewDialog::showPage(int page)
{
    if (page == shownPage_)
        return;
    shownPage_ = page;
    if (page < 0) {
        setChanges("Select a page to see its changed references.", {});
        return;
    }
    const site::PageRewrite& rewrite = plan_->pages[static_cast<std::size_t>(page)];
    const QString label = qs(site::printable(rewrite.path)) + ": " +
                          qs(site::counted(rewrite.references, "reference", "references"));
    if (rewrite.original) {
        setChanges(label, referenceLines(rewrite, *rewrite.original));
        return;
    }
    // The plan did not keep this page: it is read on the side, as the plan read it.
    if (reader_->running())
        reader_->abandon();
    auto lines = std::make_shared<std::vector<ReferenceLine>>();
    auto problem = std::make_shared<std::string>();
    reader_->start([plan = plan_, page, lines, problem](SiteJob&) {
        const site::PageRewrite& rewrite = plan->pages[static_cast<std::size_t>(page)];
        std::string bytes;
        site::PageStamp stamp;
        if (const SysError error = site::readPage(plan->root + '/' + rewrite.path, bytes, stamp))
            *problem = "it could not be read: " + error.description;
        else if (stamp.size != rewrite.stamp.size || stamp.mtimeNs != rewrite.stamp.mtimeNs)
            *problem = "it has changed since the plan read it.";
        else
            *lines = referenceLines(rewrite, bytes);
    });
    readDone_ = [this, page, label, lines, problem] {
        if (shownPage_ != page)
            return;
        if (problem->empty())
            setChanges(label, std::move(*lines));
        else
            setChanges(qs(site::printable(plan_->pages[static_cast<std::size_t>(page)].path)) +
                           ": " + qs(*problem),
                       {});
    };
    setChanges("Reading " + qs(site::printable(rewrite.path)) + "...", {});
}

}  // namespace nimbrel
