#include "ui/site_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QVBoxLayout>

namespace nimbrel {

namespace {

// A button that Enter in another control never presses.
QPushButton* plainButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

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

SitePreviewDialog::SitePreviewDialog(const QString& folder, const QString& summaryText,
                                     const QStringList& lines, bool anythingToDo,
                                     QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("Make Site Case Safe");
    setModal(true);

    auto* heading = new QLabel(this);
    heading->setTextFormat(Qt::PlainText);
    heading->setText("Site folder: " + folder);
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
    filter->setPlaceholderText("Show only the lines that contain this text");
    auto* filterLabel = new QLabel("&Filter:", this);
    filterLabel->setBuddy(filter);

    model_ = new QStringListModel(lines, this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    list = new QListView(this);
    list->setModel(proxy_);
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    list->setMinimumSize(640, 320);
    auto* listLabel = new QLabel("&Changes (Ctrl+C copies the lines shown):", this);
    listLabel->setBuddy(list);
    connect(filter, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);

    auto* copyShown = new QAction(list);
    copyShown->setShortcut(QKeySequence::Copy);
    copyShown->setShortcutContext(Qt::WidgetShortcut);
    connect(copyShown, &QAction::triggered, this, &SitePreviewDialog::copyShownLines);
    list->addAction(copyShown);

    copyButton = plainButton("C&opy", this);
    applyButton = plainButton("&Apply", this);
    cancelButton = plainButton("Cancel", this);
    applyButton->setEnabled(anythingToDo);
    connect(copyButton, &QPushButton::clicked, this, &SitePreviewDialog::copyShownLines);
    connect(applyButton, &QPushButton::clicked, this, &SitePreviewDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &SitePreviewDialog::reject);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copyButton);
    buttons->addStretch();
    buttons->addWidget(applyButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(summary);
    layout->addLayout(filterRow);
    layout->addWidget(listLabel);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    setTabOrder(filter, list);
    setTabOrder(list, copyButton);
    setTabOrder(copyButton, applyButton);
    setTabOrder(applyButton, cancelButton);
    list->setFocus();
}

QStringList SitePreviewDialog::shownLines() const
{
    QStringList out;
    const int rows = proxy_->rowCount();
    out.reserve(rows);
    for (int r = 0; r < rows; ++r)
        out << proxy_->index(r, 0).data().toString();
    return out;
}

void SitePreviewDialog::copyShownLines()
{
    const QStringList lines = shownLines();
    QApplication::clipboard()->setText(lines.isEmpty() ? QString() : lines.join('\n') + '\n');
}

}  // namespace nimbrel
