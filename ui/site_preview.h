#pragma once
// The preview of a plan before anything changes: the totals on top; tabs for the renames,
// the pages to rewrite and the problems, each with its count; a table of the tab's rows
// (kind, path, new path or count), sortable, with a filter on the paths; for a page, its
// changed references in their lines, the changed letters marked. Copy, Save Redirects...,
// Apply and Cancel. Enter applies nothing: Apply is pressed on purpose (Alt+A, or Space
// once it has the focus). Escape cancels.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "ui/site_plan_rows.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTreeView;

namespace nimbrel {

class SiteWorker;

class SitePreviewDialog : public QDialog {
    Q_OBJECT
public:
    // `rows` are planRows(*plan).
    SitePreviewDialog(const QString& folder, const QString& summary,
                      std::shared_ptr<const site::Plan> plan, std::vector<PlanRow> rows,
                      bool anythingToDo, QWidget* parent = nullptr);
    ~SitePreviewDialog() override;

    void showTab(PlanTab tab);
    // The table's rows as shown now (tab, filter and order), their columns separated by tabs.
    QStringList shownRows() const;
    // Selects the table's row whose path is `path`; false when none is shown.
    bool selectPath(const QString& path);
    // Puts the table's selected rows on the clipboard, one a line.
    void copySelectedRows();
    // The changed references the page view shows; empty until a page's are read.
    const std::vector<ReferenceLine>& pageChanges() const;

    QLabel* summary = nullptr;
    QTabBar* tabs = nullptr;
    QLineEdit* filter = nullptr;
    QTreeView* table = nullptr;
    QLabel* changesLabel = nullptr;
    QTreeView* changesView = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* redirectsButton = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* cancelButton = nullptr;

signals:
    void saveRedirectsRequested();

private:
    void showPage(int page);
    void setChanges(const QString& label, std::vector<ReferenceLine> changes);

    class RowsModel;
    class RowsFilter;
    class ChangesModel;
    std::shared_ptr<const site::Plan> plan_;
    RowsModel* rows_ = nullptr;
    RowsFilter* filter_ = nullptr;
    ChangesModel* changesModel_ = nullptr;
    SiteWorker* reader_ = nullptr;  // reads a page the plan did not keep
    std::function<void()> readDone_;
    int shownPage_ = -1;
};

}  // namespace nimbrel
