#include "ui/site_dialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/site_views.h"

namespace nimbrel {

SiteProgressDialog::SiteProgressDialog(const QString& title, const QString& text,
                                       QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    label = new QLabel(text, this);
    label->setMinimumWidth(420);
    label->setTextFormat(Qt::PlainText);
    bar = new QProgressBar(this);
    bar->setRange(0, 0);  // busy until the job says how far it is
    cancelButton = plainButton("&Cancel", this);
    connect(cancelButton, &QPushButton::clicked, this, &SiteProgressDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addLayout(buttons);
    cancelButton->setFocus();
}

void SiteProgressDialog::setProgress(qulonglong done, qulonglong total, const QString& text)
{
    if (!text.isEmpty() && !cancelPressed_)
        label->setText(text);
    if (total == 0) {
        bar->setRange(0, 0);
        return;
    }
    // A bar counts in int: large totals are shown in thousandths.
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(std::min<qulonglong>(done, total) * 1000 / total));
}

void SiteProgressDialog::finish()
{
    finishing_ = true;
    accept();
}

void SiteProgressDialog::closeEvent(QCloseEvent* event)
{
    if (finishing_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    emit closeRequested();
}

void SiteProgressDialog::reject()
{
    if (finishing_) {
        QDialog::reject();
        return;
    }
    if (cancelPressed_)
        return;
    cancelPressed_ = true;
    cancelButton->setEnabled(false);
    label->setText("Stopping...");
    emit cancelRequested();
}

SiteSummaryDialog::SiteSummaryDialog(const QString& title, const QString& textShown,
                                     bool canUndo, bool canSaveRedirects, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    text = new QLabel(textShown, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    redirectsButton = plainButton("&Save Redirects...", this);
    redirectsButton->setVisible(canSaveRedirects);
    undoButton = plainButton("&Undo", this);
    undoButton->setVisible(canUndo);
    okButton = new QPushButton("&OK", this);
    okButton->setDefault(true);
    connect(redirectsButton, &QPushButton::clicked, this,
            &SiteSummaryDialog::saveRedirectsRequested);
    connect(undoButton, &QPushButton::clicked, this, [this] {
        undoPressed_ = true;
        accept();
    });
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(redirectsButton);
    buttons->addStretch();
    buttons->addWidget(undoButton);
    buttons->addWidget(okButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text, 1);
    layout->addLayout(buttons);
    setTabOrder(text, redirectsButton);
    setTabOrder(redirectsButton, undoButton);
    setTabOrder(undoButton, okButton);
    text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 60);
    okButton->setFocus();
}

}  // namespace nimbrel
