#pragma once
// The result of Check Site: every reference that names its entry in another spelling
// (page, line, as written, the exact spelling, the letters that differ marked) and every
// reference that names nothing, with what could not be read. A table sortable by its
// header and filtered on the pages' paths; Copy and Close. Nothing here changes the site.
#include <QDialog>
#include <vector>

#include "ui/site_plan_rows.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace nimbrel {

class SiteCheckDialog : public QDialog {
    Q_OBJECT
public:
    SiteCheckDialog(const QString& folder, const QString& summary, std::vector<CheckRow> rows,
                    QWidget* parent = nullptr);

    // The table's rows as shown now (filter and order), their columns separated by tabs.
    QStringList shownRows() const;

    QLabel* summary = nullptr;
    QLineEdit* filter = nullptr;
    QTreeView* table = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* closeButton = nullptr;
};

}  // namespace nimbrel
