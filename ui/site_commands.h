#pragma once
// The Site menu's commands, a thin face over the site library and the journal: "Make Site
// Case Safe..." (the site run of site_run.h, with the window's way of working and asking:
// guard, lock and plan in the worker, the preview, apply in the worker, the summary),
// "Check Site..." (the same guard, then the check in the worker, its findings) and "Undo
// Last Change" (the last journalled run over the folder, after a question). All work on the folder the file list shows, as
// the rename passes do. Long work runs in the worker while a progress dialog offers
// Cancel; messages go through the message-box service.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/context.h"
#include "journal/journal.h"
#include "ui/site_check.h"
#include "ui/site_dialogs.h"
#include "ui/site_plan_rows.h"
#include "ui/site_preview.h"
#include "ui/site_redirects.h"

class QWidget;

namespace nimbrel {

namespace site {
struct Plan;
struct ApplyResult;
class SiteRun;
}  // namespace site

class SiteJob;
class SiteWorker;

class SiteCommands : public QObject {
    Q_OBJECT
public:
    // `window` owns the dialogs.
    SiteCommands(Context& ctx, QWidget* window);
    ~SiteCommands() override;

    void makeSiteCaseSafe();
    // "Check Site...": the same reading as the preview, then the references that name their
    // entry in another spelling and those that name nothing; changes nothing.
    void checkSite();
    void undoLastChange();

    // A command is under way (a job running or one of its dialogs open).
    bool busy() const { return busy_; }
    // Whether the main window may close now. While a job runs: no; the user is asked
    // whether to stop it, and the window is closed once it has stopped.
    bool mayCloseWindow();
    SiteWorker& worker() { return *worker_; }
    // The dialog open now, if any; for tests and screenshots.
    SiteProgressDialog* progressDialog() const { return progress_; }
    SitePreviewDialog* previewDialog() const { return preview_; }
    SiteCheckDialog* checkDialog() const { return check_; }
    SiteSummaryDialog* summaryDialog() const { return summary_; }
    SiteRedirectsDialog* redirectsDialog() const { return redirects_; }

signals:
    // A command has ended: text1 set, the lists re-read after a change, its message shown.
    void commandEnded();

private:
    enum class JobKind { Plan, Apply, Undo, Check };

    class Face;
    friend class Face;

    // The folder a command starts on; empty when there is none, or a command is running.
    std::string chosenFolder();
    // Runs `job` in the worker under a progress dialog, then `then` on this thread: when
    // the job has returned, or when it was let go of (abandoned_ set; what it shares with
    // `then` may still be in use by it and is not to be read).
    void runJob(JobKind kind, const QString& title, const QString& text,
                std::function<void(SiteJob&)> job, std::function<void()> then);
    // Cancel in the progress dialog: the job is asked to stop, and let go of when it has
    // not within kGiveUpAfter.
    void stopJob();
    // Closing the progress dialog or the window: asks whether to stop the job. True when
    // it is stopping.
    bool askToStopJob();
    void jobEnded();
    // The run's steps as the window shows them (see site::SiteFace).
    void refused(const std::string& message);
    void planStopped(bool letGo);
    void preview(std::function<void(bool)> answer);
    void applyLetGo();
    // Asks whether to change the site although pages could not be read; true: go on.
    bool applyDespiteUnread();
    void applied();
    void undone();
    // Puts `lines` in text1 and re-reads the lists; returns the lines for a box (the first
    // of them, when more than fit).
    std::string showInText(const std::vector<std::string>& lines);
    // showInText(), then the lines in a message box.
    void report(const std::vector<std::string>& lines);
    // "Save Redirects..." over `parent`, for the plan less the renames in `failed`. A file
    // inside the site is made by the run before it is applied, as a run of its own after.
    void saveRedirects(QWidget* parent, std::vector<std::string> failed, bool applied);
    std::string redirectsInRun(const std::string& path, site::RedirectFormat format, const std::string& base,
                               bool& ok);
    // `thenTheRun`: the summary's Undo after a file was saved in the site as a run of its
    // own: once that is undone, the site run it followed is offered next.
    void undoLastChangeIn(const std::string& folder, bool thenTheRun = false);
    void end();

    Context& ctx_;
    QWidget* window_;
    SiteWorker* worker_;
    QPointer<SiteProgressDialog> progress_;
    QPointer<SitePreviewDialog> preview_;
    QPointer<SiteCheckDialog> check_;
    QPointer<SiteSummaryDialog> summary_;
    QPointer<SiteRedirectsDialog> redirects_;
    std::function<void()> then_;
    QTimer giveUp_;
    JobKind jobKind_ = JobKind::Plan;
    bool abandoned_ = false;
    bool closeWindowAfterJob_ = false;
    bool busy_ = false;
    std::string folder_;
    std::string newFile_;  // the redirect file the run is to make inside the site
    bool savedAfterRun_ = false;  // the summary saved a file in the site, a run of its own
    bool undoTheRunNext_ = false;
    std::shared_ptr<Face> face_;
    std::shared_ptr<site::SiteRun> siteRun_;  // Make Site Case Safe's run
    std::shared_ptr<const site::Plan> plan_;
    struct PlanText {
        std::vector<PlanRow> rows;
        QString summary;
    };
    std::shared_ptr<PlanText> planText_;
    const site::ApplyResult* result_ = nullptr;  // the run's, while run_ is held
    std::optional<journal::RunSummary> run_;
    std::shared_ptr<journal::UndoResult> undoResult_;
};

}  // namespace nimbrel
