#include "ui/site_redirects.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <climits>
#include <sys/stat.h>
#include <cstdlib>

#include "platform/new_file.h"
#include "platform/paths.h"
#include "platform/real_path.h"
#include "site/redirects.h"
#include "site/report.h"
#include "ui/site_views.h"

namespace nimbrel {

namespace {

struct Format {
    const char* label;
    site::RedirectFormat format;
    const char* fileName;  // after the site's name and a dash, or alone
};
const Format kFormats[] = {
    {"Apache (mod_rewrite rules, for .htaccess)", site::RedirectFormat::Apache, "redirects.conf"},
    {"nginx (a map to include)", site::RedirectFormat::Nginx, "redirects.map"},
    {"Netlify (a _redirects file)", site::RedirectFormat::Netlify, "_redirects"},
};

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

SiteRedirectsDialog::SiteRedirectsDialog(std::shared_ptr<const site::Plan> plan,
                                         std::vector<std::string> failed, bool applied,
                                         QWidget* parent)
    : QDialog(parent), plan_(std::move(plan)), failed_(std::move(failed)), applied_(applied)
{
    setWindowTitle("Save Redirects");
    setModal(true);

    const std::size_t count = site::redirectsOf(*plan_, failed_).size();
    auto* intro = new QLabel(qs(site::counted(count, "permanent redirect", "permanent redirects")) +
                                 " from the old addresses of the renamed entries to their new "
                                 "ones, for the site's server.",
                             this);
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);

    format = new QComboBox(this);
    for (const Format& f : kFormats)
        format->addItem(f.label);
    baseUrl = new QLineEdit("/", this);
    baseUrl->setPlaceholderText("/ or /docs/");
    file = new QLineEdit(this);
    browseButton = plainButton("&Browse...", this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file, 1);
    fileRow->addWidget(browseButton);
    auto* form = new QFormLayout;
    auto* formatLabel = new QLabel("Server &format:", this);
    formatLabel->setBuddy(format);
    auto* baseLabel = new QLabel("Site's &address on the server:", this);
    baseLabel->setBuddy(baseUrl);
    auto* fileLabel = new QLabel("&Write to:", this);
    fileLabel->setBuddy(file);
    form->addRow(formatLabel, format);
    form->addRow(baseLabel, baseUrl);
    form->addRow(fileLabel, fileRow);

    problem = new QLabel(this);
    problem->setWordWrap(true);
    problem->setTextFormat(Qt::PlainText);
    problem->hide();

    saveButton = plainButton("&Save", this);
    saveButton->setEnabled(count != 0);
    cancelButton = plainButton("&Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(problem);
    layout->addStretch();
    layout->addLayout(buttons);
    setTabOrder(format, baseUrl);
    setTabOrder(baseUrl, file);
    setTabOrder(file, browseButton);
    setTabOrder(browseButton, saveButton);
    setTabOrder(saveButton, cancelButton);

    connect(format, &QComboBox::currentIndexChanged, this, &SiteRedirectsDialog::formatChanged);
    connect(browseButton, &QPushButton::clicked, this, &SiteRedirectsDialog::browse);
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    formatChanged();
    format->setFocus();
    resize(sizeOnScreen(this, QSize(640, sizeHint().height())));
}

QString SiteRedirectsDialog::startFolder() const { return qs(parentOf(plan_->root)); }

void SiteRedirectsDialog::formatChanged()
{
    const Format& f = kFormats[std::max(0, format->currentIndex())];
    const std::string name = f.format == site::RedirectFormat::Netlify
                                 ? f.fileName
                                 : lastNameOf(plan_->root) + '-' + f.fileName;
    const QString proposed = qs(joinPath(parentOf(plan_->root), name));
    // A name the user typed stays.
    if (file->text().isEmpty() || file->text() == defaultFile_)
        file->setText(proposed);
    defaultFile_ = proposed;
}

void SiteRedirectsDialog::browse()
{
    const QString chosen = QFileDialog::getSaveFileName(
        this, "Save Redirects", file->text().isEmpty() ? startFolder() : file->text(), {},
        nullptr, QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty())
        file->setText(chosen);
}

bool SiteRedirectsDialog::save()
{
    auto refuse = [this](const QString& why) {
        problem->setText(why);
        problem->show();
        return false;
    };
    const std::string base = site::baseUrlOf(baseUrl->text().trimmed().toStdString());
    if (base.empty())
        return refuse("The site's address on the server is a path such as / or /docs/, "
                      "without a server name, \"?\" or \"#\".");
    const std::string path = file->text().toStdString();
    if (path.empty() || path.back() == '/')
        return refuse("Name the file to write.");
    const std::string folder = realPathOf(parentOf(path));
    if (folder.empty())
        return refuse("The folder of " + qs(site::printable(path)) + " does not exist.");
    const bool inside = folder == plan_->root || folder.rfind(plan_->root + '/', 0) == 0;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return refuse(qs(site::printable(path)) +
                      " exists already; Nimbrel never replaces a file: name a new one.");
    const site::RedirectFormat chosen = kFormats[std::max(0, format->currentIndex())].format;
    if (inside) {
        bool ok = false;
        const std::string said =
            inSite ? inSite(joinPath(folder, lastNameOf(path)), chosen, base, ok)
                   : std::string("Nimbrel cannot write inside the site from here.");
        if (!ok)
            return refuse(qs(said));
        emit saved(qs(said));
        return true;
    }
    const std::vector<site::Redirect> redirects = site::redirectsOf(*plan_, failed_);
    const SysError error =
        writeNewFile(path, site::redirectFile(chosen, redirects, base));
    if (error.number == EEXIST)
        return refuse(qs(site::printable(path)) +
                      " exists already; Nimbrel never replaces a file: name a new one.");
    if (error)
        return refuse("The redirects could not be written to " + qs(site::printable(path)) +
                      ": " + qs(error.description));
    const QString said = "Wrote " + qs(site::counted(redirects.size(), "redirect", "redirects")) +
                         " to " + qs(site::printable(path)) + ".";
    emit saved(said);
    return true;
}

}  // namespace nimbrel
