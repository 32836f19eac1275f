#pragma once
// The progress of a site-mode job, with Cancel, and the summary of a run, with Undo;
// usable from the keyboard alone.
#include <QDialog>
#include <QStringList>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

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

// What a run did, in the preview's counts, with its problems; OK, and where the run
// changed something, Undo beside it and Save Redirects... Enter presses OK.
class SiteSummaryDialog : public QDialog {
    Q_OBJECT
public:
    SiteSummaryDialog(const QString& title, const QString& text, bool canUndo,
                      bool canSaveRedirects, QWidget* parent = nullptr);

    // Undo was pressed (the dialog has closed).
    bool undoPressed() const { return undoPressed_; }

    QLabel* text = nullptr;
    QPushButton* redirectsButton = nullptr;
    QPushButton* undoButton = nullptr;
    QPushButton* okButton = nullptr;

signals:
    void saveRedirectsRequested();

private:
    bool undoPressed_ = false;
};

}  // namespace nimbrel
