#pragma once
// "Save Redirects...": permanent redirects from the old addresses of a plan's renamed
// entries to their new ones, in a server's format (Apache, nginx, Netlify), under the
// site's base address, to a new file. The same file as the command line's --redirects
// writes for the same plan. Browse... starts outside the site's folder. A file inside the
// site is never written here: inSite makes it, as a change the journal records (the run's,
// before the plan is applied; one of its own after). A file that exists is never replaced.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "site/plan.h"
#include "site/redirects.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nimbrel {

class SiteRedirectsDialog : public QDialog {
    Q_OBJECT
public:
    // `failed`: the renames a run could not make (paths as the run reports them), left
    // out; `applied`: the plan has been carried out.
    SiteRedirectsDialog(std::shared_ptr<const site::Plan> plan, std::vector<std::string> failed,
                        bool applied, QWidget* parent = nullptr);

    // The renames left out, as given.
    const std::vector<std::string>& failed() const { return failed_; }
    // The folder Browse... starts in: the site's parent folder.
    QString startFolder() const;
    // Writes the file; false, with the reason shown in the dialog, when it cannot be.
    bool save();

    // Makes the file `path` (absolute, its folder's real path) inside the site, of `format`
    // under `baseUrl`. Returns what to tell the user; `ok` false: why it was not made.
    std::function<std::string(const std::string& path, site::RedirectFormat format,
                              const std::string& baseUrl, bool& ok)>
        inSite;

    QComboBox* format = nullptr;
    QLineEdit* baseUrl = nullptr;
    QLineEdit* file = nullptr;
    QLabel* problem = nullptr;
    QPushButton* browseButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;

signals:
    // The file was written; `text` says what went where.
    void saved(const QString& text);

private:
    void browse();
    void formatChanged();

    std::shared_ptr<const site::Plan> plan_;
    std::vector<std::string> failed_;
    bool applied_ = false;
    QString defaultFile_;
};

}  // namespace nimbrel
