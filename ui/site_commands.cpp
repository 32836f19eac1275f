#include "ui/site_commands.h"

#include <QLocale>
#include <QWidget>
#include <sys/stat.h>

#include <optional>
#include <chrono>
#include <ctime>

#include "engine/case_rules.h"
#include "engine/lists.h"
#include "engine/routines.h"
#include "platform/paths.h"
#include "site/apply.h"
#include "site/check.h"
#include "site/plan.h"
#include "site/report.h"
#include "site/site_run.h"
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

// A count as the window writes it: the locale's way, everywhere.
std::string localeNumber(std::size_t n)
{
    return QLocale().toString(static_cast<qulonglong>(n)).toStdString();
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `path` as it is now that a run or an undo may have renamed folders on it: a folder that is
// gone is looked for among its parent's entries under another case of its name. Where none
// is found, the path ends at the folder above.
std::string sameFolderNow(const std::string& path)
{
    if (path.empty() || isFolder(path))
        return path;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/")
        return path;
    const std::string parent = sameFolderNow(slash == 0 ? "/" : path.substr(0, slash));
    const std::string wanted = LowerName(path.substr(slash + 1));
    std::vector<std::string> names;
    if (const SysError error = readFolderNames(parent, names); !error)
        for (const std::string& name : names)
            if (LowerName(name) == wanted && isFolder(joinPath(parent, name)))
                return joinPath(parent, name);
    return parent;
}

// A run as the undo texts name it: "Command" of 2026-12-16 06:16:25.
std::string runName(const journal::RunSummary& run)
{
    return "\"" + run.command + "\" of " + site::whenText(run.started);
}

}  // namespace

// The window's face of a site run: long work in the worker under a progress dialog, the
// preview for the question, the summary for the report, refusals in a box.
class SiteCommands::Face : public site::SiteFace {
public:
    explicit Face(SiteCommands& commands) : commands_(commands) {}

    void work(Step step, std::function<void(site::WorkProgress&)> work,
              std::function<void(bool)> then) override
    {
        SiteCommands& c = commands_;
        const bool planning = step == Step::Plan;
        auto text = c.planText_;
        c.runJob(planning ? JobKind::Plan : JobKind::Apply, "Make Site Case Safe",
                 (planning ? "Reading the site in " : "Changing the site in ") + qs(c.folder_) +
                     "...",
                 [work = std::move(work), run = c.siteRun_, text, planning](SiteJob& job) {
                     JobProgress progress(job);
                     work(progress);
                     // The preview's rows are made here too: for a large site they take
                     // a while, and the window must not wait for them.
                     if (planning && run->planMade()) {
                         text->rows = planRows(*run->plan());
                         text->summary = qs(site::planSummary(*run->plan()));
                     }
                 },
                 [&c, then = std::move(then)] { then(!c.abandoned_); });
    }
    void refused(const std::string& message) override { commands_.refused(message); }
    void planStopped(bool letGo) override { commands_.planStopped(letGo); }
    void confirm(const std::shared_ptr<const site::Plan>& plan,
                 std::function<void(bool)> answer) override
    {
        commands_.plan_ = plan;
        commands_.preview(std::move(answer));
    }
    void applyLetGo() override { commands_.applyLetGo(); }
    void report(const site::Plan&, const site::ApplyResult& result) override
    {
        commands_.result_ = &result;
        commands_.applied();
    }

private:
    // A job's progress and its Cancel, as the run asks for them.
    struct JobProgress : site::WorkProgress {
        explicit JobProgress(SiteJob& job) : job(job) {}
        void report(std::size_t done, std::size_t total, const std::string& text) override
        {
            job.report(done, total, QString::fromStdString(text));
        }
        bool cancelRequested() override { return job.cancelRequested(); }
        SiteJob& job;
    };

    SiteCommands& commands_;
};

SiteCommands::SiteCommands(Context& ctx, QWidget* window)
    : QObject(window), ctx_(ctx), window_(window), worker_(new SiteWorker(this)),
      face_(std::make_shared<Face>(*this))
{
    site::setNumberText(localeNumber);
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

void SiteCommands::checkSite()
{
    const std::string folder = chosenFolder();
    if (folder.empty())
        return;
    busy_ = true;
    folder_ = folder;
    auto rows = std::make_shared<std::vector<CheckRow>>();
    auto summary = std::make_shared<QString>();
    auto stopped = std::make_shared<bool>(false);
    auto refusal = std::make_shared<std::string>();
    runJob(JobKind::Check, "Check Site", "Reading the site in " + qs(folder) + "...",
           [rows, summary, stopped, refusal, folder](SiteJob& worker) {
               // The folders site mode refuses are refused here too.
               const site::Guarded guarded = site::guardSiteFolder(folder, false);
               *refusal = guarded.refusal;
               if (!refusal->empty())
                   return;
               const site::CheckReport report = site::checkSite(
                   guarded.folder,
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
           [this, rows, summary, stopped, refusal] {
               if (!abandoned_ && !refusal->empty()) {
                   refused(*refusal);
                   return;
               }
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
    const std::string folder = chosenFolder();
    if (folder.empty())
        return;
    busy_ = true;
    folder_ = folder;
    planText_ = std::make_shared<PlanText>();
    siteRun_ = site::SiteRun::make(face_, folder, {});
    siteRun_->start();
}

void SiteCommands::refused(const std::string& message)
{
    ctx_.messages.show(message, Buttons::Ok);
    end();
}

void SiteCommands::planStopped(bool letGo)
{
    std::string text = "Planning stopped: nothing was changed in " + folder_ + ".";
    if (letGo)
        text += " The reading did not answer (a file that never ends, a disk that does "
                "not reply); it is left to end on its own and changes nothing.";
    ctx_.surface.setText(text);
    end();
}

void SiteCommands::preview(std::function<void(bool)> answer)
{
    const bool anythingToDo = plan_->changesAnything();
    preview_ = new SitePreviewDialog(qs(folder_), planText_->summary, plan_,
                                     std::move(planText_->rows), anythingToDo, window_);
    planText_.reset();
    preview_->setAttribute(Qt::WA_DeleteOnClose);
    connect(preview_, &SitePreviewDialog::saveRedirectsRequested, this,
            [this] { saveRedirects(preview_, {}, false); });
    connect(preview_, &QDialog::finished, this, [this, answer = std::move(answer)](int result) {
        // The run holds the folder's lock until it is told.
        const bool apply = result == QDialog::Accepted &&
                           (plan_->unreadPages().empty() || applyDespiteUnread());
        if (apply && !plan_->unreadPages().empty())
            siteRun_->skipUnreadable();
        if (apply) {
            answer(true);
        } else {
            answer(false);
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

void SiteCommands::applyLetGo()
{
    report({"Stopped. The run has not ended yet: it is putting back what it did, or "
            "waits for a file or a disk that does not reply. It goes on by itself and "
            "undoes what it did; if Nimbrel is closed before it ends, Site > Undo Last "
            "Change undoes the rest."});
    end();
}

void SiteCommands::applied()
{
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
    // The redirect file chosen in the preview, made by the run.
    if (!result.newFileProblem.empty())
        lines.push_back("problem " + site::printable(newFile_) +
                        ": the redirects could not be written: " + result.newFileProblem);
    else if (!result.newFile.empty())
        lines.push_back("Wrote " +
                        counted(site::redirectsOf(plan, site::failedPaths(result)).size(),
                                "redirect", "redirects") +
                        " to " + site::printable(result.newFile) +
                        ". It lies inside the site and is a change of the run: Undo removes "
                        "it, unless it was changed since.");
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
        const bool thenTheRun = savedAfterRun_;
        const std::string folder = folder_;
        end();
        if (undo)
            undoLastChangeIn(folder, thenTheRun);
    });
    summary->open();
}

void SiteCommands::undoLastChange()
{
    const std::string folder = chosenFolder();
    if (!folder.empty())
        undoLastChangeIn(folder);
}

void SiteCommands::undoLastChangeIn(const std::string& folder, bool thenTheRun)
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
    // The files the run made, as the site names them.
    std::string made;
    for (const std::string& file : run->createdFiles) {
        const std::string inside = run->folder + '/';
        made += (made.empty() ? "" : ", ") +
                site::printable(file.rfind(inside, 0) == 0 ? file.substr(inside.size()) : file);
    }
    std::string question = "Undo the last change Nimbrel made in " + folder + "?\n\n" + what + ": ";
    std::vector<std::string> parts;
    if (run->renames != 0 || (run->rewrites == 0 && run->created == 0))
        parts.push_back(counted(run->renames, "entry", "entries") + " renamed");
    if (run->rewrites != 0)
        parts.push_back(counted(run->rewrites, "page", "pages") + " rewritten");
    if (run->created != 0)
        parts.push_back(counted(run->created, "file", "files") + " made (" + made + ")");
    for (std::size_t k = 0; k < parts.size(); ++k)
        question += (k ? ", " : "") + parts[k];
    question += ".";
    if (!run->finished)
        question += " It was stopped half-way; what it did is undone.";
    if (run->renames != 0 || run->rewrites != 0 || run->created == 0)
        question += "\n\nEvery name and page goes back to what it was before.";
    if (run->created != 0)
        question += std::string(run->renames != 0 || run->rewrites != 0 ? " " : "\n\n") +
                    (run->created == 1 ? "The file " + made + " is" : "The files " + made + " are") +
                    " removed, unless changed since.";
    if (ctx_.messages.show(question, Buttons::YesNo) != kAnswerYes)
        return;

    busy_ = true;
    folder_ = folder;
    run_ = run;
    undoTheRunNext_ = thenTheRun && run->command == site::kSaveRedirectsCommand;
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
    if (undoTheRunNext_ && result.ok()) {
        // The file saved after the run is gone: now the run itself, after its question.
        showInText(lines);
        const std::string folder = folder_;
        end();
        undoLastChangeIn(folder);
        return;
    }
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
    // The lists show the new names while the box is up, in the folders as they are named
    // now.
    Lists& lists = ctx_.surface.lists();
    if (const std::string tree = sameFolderNow(lists.treePath()); tree != lists.treePath())
        lists.setTreePath(tree);
    if (const std::string files = sameFolderNow(lists.filePath()); files != lists.filePath())
        lists.setFilePath(files);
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
    dialog->inSite = [this, applied, failed = dialog->failed()](
                         const std::string& path, site::RedirectFormat format,
                         const std::string& base, bool& ok) -> std::string {
        if (!applied)
            return redirectsInRun(path, format, base, ok);
        // After the run: a run of its own, which undo removes.
        std::size_t count = 0;
        const std::string bytes = site::redirectBytes(*plan_, failed, format, base, &count);
        const std::string problem =
            site::makeFileAsRun(plan_->root, path, bytes, site::kSaveRedirectsCommand);
        ok = problem.empty();
        savedAfterRun_ = savedAfterRun_ || ok;
        if (!ok)
            return "The redirects could not be written to " + site::printable(path) + ": " +
                   problem + ".";
        std::size_t rules = 0;
        site::redirectFile(format, site::redirectsOf(*plan_, failed), base, &rules);
        return "Wrote " + counted(count, "redirect", "redirects") + " to " +
               site::printable(path) + ". The file holds " + counted(rules, "rule", "rules") +
               ". It lies inside the site and is recorded as a change of its own: Undo Last "
               "Change removes it, unless it was changed since.";
    };
    connect(dialog, &SiteRedirectsDialog::saved, this, [this](const QString& said) {
        const std::string text = ctx_.surface.text();
        ctx_.surface.setText((text.empty() ? "" : text + "\r\n") + said.toStdString());
        ctx_.messages.show(said.toStdString(), Buttons::Ok, "Save Redirects");
    });
    dialog->open();
}

std::string SiteCommands::redirectsInRun(const std::string& path, site::RedirectFormat format,
                                         const std::string& base, bool& ok)
{
    // Before the run: the run makes it once the changes are made, from what it renamed,
    // through its journal.
    ok = true;
    const bool replaced = siteRun_->makesFileInSite();
    siteRun_->makeInSite({path, [plan = plan_, format, base](const site::ApplyResult& result)
                                -> std::optional<std::string> {
                          if (result.renamed == 0)
                              return std::nullopt;
                          return site::redirectBytes(*plan, site::failedPaths(result), format,
                                                     base);
                      }});
    const std::string old = newFile_;
    newFile_ = path;
    return "The " + counted(site::redirectsOf(*plan_).size(), "redirect", "redirects") +
           " will be written to " + site::printable(path) +
           " once Apply has made the changes, as a change of the run: Undo removes it, "
           "unless it was changed since." +
           (replaced ? " It takes the place of " + site::printable(old) + ", which is not "
                       "written."
                     : std::string());
}

void SiteCommands::end()
{
    busy_ = false;
    // The run lets go of the folder's lock here at the latest.
    siteRun_.reset();
    newFile_.clear();
    savedAfterRun_ = false;
    undoTheRunNext_ = false;
    result_ = nullptr;
    releaseAside(std::move(plan_));
    planText_.reset();
    undoResult_.reset();
    run_.reset();
    emit commandEnded();
    if (closeWindowAfterJob_) {
        closeWindowAfterJob_ = false;
        QTimer::singleShot(0, window_, [window = window_] { window->close(); });
    }
}

}  // namespace nimbrel
