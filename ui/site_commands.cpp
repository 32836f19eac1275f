#include "ui/site_commands.h"

#include <QWidget>
#include <chrono>
#include <ctime>

#include "engine/case_rules.h"
#include "engine/routines.h"
#include "site/apply.h"
#include "site/check.h"
#include "site/plan.h"
#include "site/report.h"
#include "ui/site_check.h"
#include "ui/site_dialogs.h"
#include "ui/site_plan_rows.h"
#include "ui/site_preview.h"
#include "ui/site_redirects.h"
#include "ui/site_worker.h"

namespace nimbrel {

namespace {

using site::counted;

// A message box shows this many lines of a report; text1 gets them all.
constexpr std::size_t kLinesInBox = 25;

// How long a job asked to stop may take before the window stops waiting for it.
constexpr std::chrono::milliseconds kGiveUpAfter{700};

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A run as the undo texts name it: "Command" of 2026-12-16 06:16:25.
std::string runName(const journal::RunSummary& run)
{
    return "\"" + run.command + "\" of " + site::whenText(run.started);
}

}  // namespace

SiteCommands::SiteCommands(Context& ctx, QWidget* window)
    : QObject(window), ctx_(ctx), window_(window), worker_(new SiteWorker(this))
{
    connect(worker_, &SiteWorker::progressed, this,
            [this](qulonglong done, qulonglong total, const QString& text) {
                if (progress_)
                    progress_->setProgress(done, total, text);
            });
    connect(worker_, &SiteWorker::finished, this, &SiteCommands::jobEnded);
    giveUp_.setSingleShot(true);
    giveUp_.setInterval(kGiveUpAfter);
    connect(&giveUp_, &QTimer::timeout, this, [this] {
        if (!worker_->running())
            return;
        worker_->abandon();
        abandoned_ = true;
        jobEnded();
    });
}

SiteCommands::~SiteCommands() = default;

std::string SiteCommands::chosenFolder()
{
    // None while a command runs: one at a time.
    if (busy_)
        return {};
    // The folder the passes work on: the one the file list shows.
    Lists& lists = ctx_.surface.lists();
    return lists.filePath().empty() ? lists.treePath() : lists.filePath();
}

bool SiteCommands::isDriveRoot(const std::string& folder)
{
    // Every volume listed or mounted now counts, as for the passes.
    std::vector<std::string> roots{"/"};
    for (const Volume& volume : ctx_.surface.lists().drives())
        roots.push_back(volume.root);
    for (const Volume& volume : ctx_.folders.volumeSource().volumes())
        roots.push_back(volume.root);
    return isInRootList(folder, roots);
}

void SiteCommands::runJob(JobKind kind, const QString& title, const QString& text,
                          SiteWorker::Job job, std::function<void()> then)
{
    progress_ = new SiteProgressDialog(title, text, window_);
    connect(progress_, &SiteProgressDialog::cancelRequested, this, &SiteCommands::stopJob);
    connect(progress_, &SiteProgressDialog::closeRequested, this,
            &SiteCommands::askToStopJob);
    jobKind_ = kind;
    abandoned_ = false;
    then_ = std::move(then);
    progress_->open();
    worker_->start(std::move(job));
}

void SiteCommands::stopJob()
{
    if (!worker_->running())
        return;
    worker_->cancel();
    if (!giveUp_.isActive())
        giveUp_.start();
}

bool SiteCommands::askToStopJob()
{
    if (!worker_->running())
        return false;
    if (progress_ && progress_->cancelPressed())
        return true;
    std::string question;
    switch (jobKind_) {
    case JobKind::Plan:
        question = "Stop reading the site in " + folder_ + "? Nothing has been changed yet.";
        break;
    case JobKind::Check:
        question = "Stop checking the site in " + folder_ + "? It changes nothing.";
        break;
    case JobKind::Apply:
        question = "Stop changing the site in " + folder_ +
                   "? What has been changed so far is undone.";
        break;
    case JobKind::Undo:
        question = "Stop undoing in " + folder_ +
                   "? What has been put back so far stays as it is.";
        break;
    }
    const QPointer<SiteWorker> worker = worker_;
    if (ctx_.messages.show(question, Buttons::YesNo) != kAnswerYes)
        return false;
    // The job may have ended while the question was up.
    if (!worker || !worker->running())
        return false;
    if (progress_)
        progress_->reject();  // as Cancel: the dialog says it is stopping, and stopJob runs
    else
        stopJob();
    return true;
}

void SiteCommands::jobEnded()
{
    giveUp_.stop();
    if (progress_) {
        progress_->finish();
        progress_->deleteLater();
    }
    if (auto then = std::move(then_))
        then();
}

bool SiteCommands::mayCloseWindow()
{
    if (!worker_->running())
        return true;
    if (askToStopJob())
        closeWindowAfterJob_ = true;
    return false;
}

std::string SiteCommands::siteFolder()
{
    const std::string folder = chosenFolder();
    if (folder.empty() || !isDriveRoot(folder))
        return folder;
    ctx_.messages.show(folder +
                           " is the root of a drive. Site mode works on a website's folder, "
                           "not on a whole drive: open the site's own folder in the folder "
                           "list, then try again.",
                       Buttons::Ok);
    return {};
}

void SiteCommands::checkSite()
{
    const std::string folder = siteFolder();
    if (folder.empty())
        return;
    busy_ = true;
    folder_ = folder;
    auto rows = std::make_shared<std::vector<CheckRow>>();
    auto summary = std::make_shared<QString>();
    auto stopped = std::make_shared<bool>(false);
    runJob(JobKind::Check, "Check Site", "Reading the site in " + qs(folder) + "...",
           [rows, summary, stopped, folder](SiteJob& worker) {
               const site::CheckReport report = site::checkSite(
                   folder,
                   [&worker](std::size_t done, std::size_t total) {
                       worker.report(done, total,
                                     QString("Reading pages: %1 of %2").arg(done).arg(total));
                   },
                   [&worker] { return worker.cancelRequested(); });
               *stopped = report.cancelled;
               if (!report.cancelled) {
                   *rows = checkRows(report);
                   *summary = checkSummary(report);
               }
           },
           [this, rows, summary, stopped] {
               if (abandoned_ || *stopped) {
                   ctx_.surface.setText("Check stopped: nothing was changed in " + folder_ +
                                        ".");
                   end();
                   return;
               }
               ctx_.surface.setText(summary->toStdString());
               auto* dialog = new SiteCheckDialog(qs(folder_), *summary, std::move(*rows), window_);
               check_ = dialog;
               dialog->setAttribute(Qt::WA_DeleteOnClose);
               connect(dialog, &QDialog::finished, this, [this] { end(); });
               dialog->open();
           });
}

void SiteCommands::makeSiteCaseSafe()
{
    const std::string folder = siteFolder();
    if (folder.empty())
        return;
    busy_ = true;
    folder_ = folder;
    plan_ = std::make_shared<site::Plan>();
    planText_ = std::make_shared<PlanText>();
    auto plan = plan_;
    auto text = planText_;
    runJob(JobKind::Plan, "Make Site Case Safe", "Reading the site in " + qs(folder) + "...",
           [plan, text, folder](SiteJob& worker) {
               site::PlanOptions options;
               options.progress = [&worker](std::size_t done, std::size_t total) {
                   worker.report(done, total,
                                 QString("Reading pages: %1 of %2").arg(done).arg(total));
               };
               options.cancelled = [&worker] { return worker.cancelRequested(); };
               *plan = site::makePlan(folder, options);
               // The preview's rows are made here too: for a large site they take a
               // while, and the window must not wait for them.
               if (!plan->cancelled) {
                   text->rows = planRows(*plan);
                   text->summary = qs(site::planSummary(*plan));
               }
           },
           [this] { planned(); });
}

void SiteCommands::planned()
{
    if (abandoned_ || plan_->cancelled) {
        std::string text = "Planning stopped: nothing was changed in " + folder_ + ".";
        if (abandoned_)
            text += " The reading did not answer (a file that never ends, a disk that does "
                    "not reply); it is left to end on its own and changes nothing.";
        ctx_.surface.setText(text);
        end();
        return;
    }
    const bool anythingToDo = plan_->changesAnything();
    preview_ = new SitePreviewDialog(qs(folder_), planText_->summary, plan_,
                                     std::move(planText_->rows), anythingToDo, window_);
    planText_.reset();
    preview_->setAttribute(Qt::WA_DeleteOnClose);
    connect(preview_, &SitePreviewDialog::saveRedirectsRequested, this,
            [this] { saveRedirects(preview_, {}, false); });
    connect(preview_, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted && plan_->unreadPages().empty()) {
            applyPlan(false);
        } else if (result == QDialog::Accepted && applyDespiteUnread()) {
            applyPlan(true);
        } else {
            ctx_.surface.setText("Cancelled: nothing was changed in " + folder_ + ".");
            end();
        }
    });
    preview_->open();
}

bool SiteCommands::applyDespiteUnread()
{
    const std::vector<site::PlanProblem> unread = plan_->unreadPages();
    std::string names;
    for (std::size_t k = 0; k < unread.size() && k < 10; ++k)
        names += "\n    " + site::printable(unread[k].path.empty() ? "." : unread[k].path);
    if (unread.size() > 10)
        names += "\n    and " + std::to_string(unread.size() - 10) + " more";
    const std::string question =
        (unread.size() == 1 ? std::string("This page or folder could not be read:")
                            : std::to_string(unread.size()) +
                                  " pages or folders could not be read:") +
        names + "\n\nWhat they link is unknown: if the rest of the site is changed, they may "
                "then link old names.\n\nChange the rest of the site anyway?";
    return ctx_.messages.show(question, Buttons::YesNo) == kAnswerYes;
}

void SiteCommands::applyPlan(bool skipUnreadable)
{
    result_ = std::make_shared<site::ApplyResult>();
    auto plan = plan_;
    auto result = result_;
    runJob(JobKind::Apply, "Make Site Case Safe", "Changing the site in " + qs(folder_) + "...",
           [plan, result, skipUnreadable](SiteJob& worker) {
               site::ApplyOptions options;
               options.skipUnreadable = skipUnreadable;
               options.progress = [&worker](const site::ApplyStatus& status) {
                   worker.report(status.pagesDone + status.renamesDone,
                                 status.pagesTotal + status.renamesTotal,
                                 QString("Pages written: %1 of %2, entries renamed: %3 of %4")
                                     .arg(status.pagesDone)
                                     .arg(status.pagesTotal)
                                     .arg(status.renamesDone)
                                     .arg(status.renamesTotal));
               };
               options.cancelled = [&worker] { return worker.cancelRequested(); };
               *result = site::applyPlan(*plan, options);
           },
           [this] { applied(); });
}

void SiteCommands::applied()
{
    if (abandoned_) {
        report({"Stopped. The run has not ended yet: it is putting back what it did, or "
                "waits for a file or a disk that does not reply. It goes on by itself and "
                "undoes what it did; if Nimbrel is closed before it ends, Site > Undo Last "
                "Change undoes the rest."});
        end();
        return;
    }
    const site::Plan& plan = *plan_;
    const site::ApplyResult& result = *result_;
    if (!result.refused.empty()) {
        report({result.refused});
        end();
        return;
    }
    std::vector<std::string> lines;
    if (result.cancelled) {
        lines.push_back("Cancelled. What had been done is undone: " + site::undoneCounts(result.undo) +
                        "." +
                        (result.undo.problems.empty()
                             ? ""
                             : " Undo Last Change retries what is left, once the problems below "
                               "are dealt with."));
        for (const std::string& line : site::runProblemLines(plan, result))
            lines.push_back(line);
        report(lines);
        end();
        return;
    }
    lines.push_back(site::runSummary(plan, result, true));
    for (const std::string& line : site::runProblemLines(plan, result))
        lines.push_back(line);
    const std::string shown = showInText(lines);
    const bool changed = result.renamed + result.pagesRewritten + result.linksRewritten != 0;
    auto* summary = new SiteSummaryDialog("Make Site Case Safe", qs(shown), changed,
                                          result.renamed != 0, window_);
    summary_ = summary;
    summary->setAttribute(Qt::WA_DeleteOnClose);
    std::vector<std::string> failed;
    for (const site::ApplyFailure& failure : result.failures)
        failed.push_back(failure.path);
    connect(summary, &SiteSummaryDialog::saveRedirectsRequested, this,
            [this, summary, failed] { saveRedirects(summary, failed, true); });
    connect(summary, &QDialog::finished, this, [this, summary] {
        const bool undo = summary->undoPressed();
        const std::string folder = folder_;
        end();
        if (undo)
            undoLastChangeIn(folder);
    });
    summary->open();
}

void SiteCommands::undoLastChange()
{
    const std::string folder = chosenFolder();
    if (!folder.empty())
        undoLastChangeIn(folder);
}

void SiteCommands::undoLastChangeIn(const std::string& folder)
{
    const auto run = journal::lastRun(folder);
    if (!run) {
        ctx_.messages.show("Nothing to undo in " + folder +
                               ": Nimbrel has made no change there that is not undone yet.",
                           Buttons::Ok);
        return;
    }
    const std::string what = runName(*run);
    if (!run->recorded) {
        ctx_.messages.show("The last change in " + folder + ", " + what +
                               ", was not recorded, so it cannot be undone" +
                               (run->problem.empty() ? std::string() : ": " + run->problem) +
                               ".",
                           Buttons::Ok);
        return;
    }
    std::string question = "Undo the last change Nimbrel made in " + folder + "?\n\n" + what +
                           ": " + counted(run->renames, "entry", "entries") + " renamed";
    if (run->rewrites != 0)
        question += ", " + counted(run->rewrites, "page", "pages") + " rewritten";
    question += ".";
    if (!run->finished)
        question += " It was stopped half-way; what it did is undone.";
    question += "\n\nEvery name and page goes back to what it was before.";
    if (ctx_.messages.show(question, Buttons::YesNo) != kAnswerYes)
        return;

    busy_ = true;
    folder_ = folder;
    run_ = run;
    undoResult_ = std::make_shared<journal::UndoResult>();
    auto result = undoResult_;
    runJob(JobKind::Undo, "Undo Last Change", "Undoing " + qs(what) + "...",
           [run = *run, result](SiteJob& worker) {
               journal::UndoProgress progress;
               progress.step = [&worker](std::size_t done, std::size_t total) {
                   worker.report(done, total, QString("Undoing: %1 of %2").arg(done).arg(total));
               };
               progress.cancelled = [&worker] { return worker.cancelRequested(); };
               *result = journal::undoRun(run, progress);
           },
           [this] { undone(); });
}

void SiteCommands::undone()
{
    const std::string what = runName(*run_);
    if (abandoned_) {
        report({"Undo stopped. It has not ended yet (it may wait for a file or a disk that "
                "does not reply); it stops by itself as soon as it can. What it has put back "
                "stays, and the rest of " + what + " stays as it is."});
        end();
        return;
    }
    const journal::UndoResult& result = *undoResult_;
    const std::string counts = site::undoneCounts(result);
    std::vector<std::string> lines;
    if (result.refused) {
        report(result.problems);
        end();
        return;
    }
    if (result.cancelled)
        lines.push_back("Undo stopped: " + counts + "; the rest of " + what +
                        " stays as it is.");
    else
        lines.push_back("Undone " + what + ": " + counts + ", " +
                        counted(result.problems.size(), "failure.", "failures.") +
                        (result.problems.empty()
                             ? ""
                             : " Undo Last Change again retries what is left, once the problems "
                               "below are dealt with."));
    for (const std::string& problem : result.problems)
        lines.push_back("problem " + problem);
    report(lines);
    end();
}

std::string SiteCommands::showInText(const std::vector<std::string>& lines)
{
    std::string all, shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        all += (i ? "\r\n" : "") + site::printable(lines[i]);
        if (i < kLinesInBox)
            shown += (i ? "\n" : "") + site::printable(lines[i]);
    }
    if (lines.size() > kLinesInBox)
        shown += "\n... and " + std::to_string(lines.size() - kLinesInBox) +
                 " more: the text box lists them all.";
    ctx_.surface.setText(all);
    // The lists show the new names while the box is up.
    RefreshLists(ctx_);
    return shown;
}

void SiteCommands::report(const std::vector<std::string>& lines)
{
    ctx_.messages.show(showInText(lines), Buttons::Ok);
}

void SiteCommands::saveRedirects(QWidget* parent, std::vector<std::string> failed, bool applied)
{
    auto* dialog = new SiteRedirectsDialog(plan_, std::move(failed), applied, parent);
    redirects_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SiteRedirectsDialog::saved, this, [this](const QString& said) {
        const std::string text = ctx_.surface.text();
        ctx_.surface.setText((text.empty() ? "" : text + "\r\n") + said.toStdString());
    });
    dialog->open();
}

void SiteCommands::end()
{
    busy_ = false;
    releaseAside(std::move(plan_));
    planText_.reset();
    result_.reset();
    undoResult_.reset();
    run_.reset();
    emit commandEnded();
    if (closeWindowAfterJob_) {
        closeWindowAfterJob_ = false;
        QTimer::singleShot(0, window_, [window = window_] { window->close(); });
    }
}

}  // namespace nimbrel
