#pragma once
// The dialogs of site mode: the progress of a long job, with Cancel, and the preview of a
// plan, with Apply and Cancel. Both are usable from the keyboard alone; Escape cancels.
#include <QDialog>
#include <QStringList>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QStringListModel;

namespace nimbrel {

// Shows what a job is doing. Cancel (the button, Escape) does not close it: it emits
// cancelRequested() and waits for the job to end; finish() closes it. Closing the window
// emits closeRequested(), for the question whether to stop the job.
class SiteProgressDialog : public QDialog {
    Q_OBJECT
public:
    SiteProgressDialog(const QString& title, const QString& text, QWidget* parent = nullptr);

    void setProgress(qulonglong done, qulonglong total, const QString& text);
    // The job has ended: the dialog closes.
    void finish();
    bool cancelPressed() const { return cancelPressed_; }

    QLabel* label = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancelButton = nullptr;

public slots:
    void reject() override;

signals:
    void cancelRequested();
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool cancelPressed_ = false;
    bool finishing_ = false;
};

// The plan before anything changes: the totals on top, the plan's lines below with a
// filter, Copy (the lines shown), Apply and Cancel. Enter applies nothing: Apply is
// pressed on purpose (Alt+A, or Space once it has the focus).
class SitePreviewDialog : public QDialog {
    Q_OBJECT
public:
    SitePreviewDialog(const QString& folder, const QString& summary, const QStringList& lines,
                      bool anythingToDo, QWidget* parent = nullptr);

    // The lines the list shows now (after the filter), in order.
    QStringList shownLines() const;
    // Puts shownLines() on the clipboard, one a line.
    void copyShownLines();

    QLabel* summary = nullptr;
    QLineEdit* filter = nullptr;
    QListView* list = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    QStringListModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
};

}  // namespace nimbrel
