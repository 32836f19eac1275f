#include "app/site_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/redirect_output.h"
#include "app/terminal.h"
#include "app/volume_watch.h"
#include "engine/case_rules.h"
#include "journal/folder_lock.h"
#include "journal/journal.h"
#include "platform/real_path.h"
#include "site/apply.h"
#include "site/plan.h"
#include "site/check.h"
#include "site/machine_report.h"
#include "site/report.h"
#include "site/site_run.h"
#include "site/text_report.h"

namespace nimbrel {

namespace {

const char kUsage[] =
    "Usage:\n"
    "  nimbrel                        open the window\n"
    "  nimbrel FILE...                give each FILE a lower-case name\n"
    "  nimbrel /?                     show the usage of the FILE form\n"
    "  nimbrel --site FOLDER          give every name below FOLDER (a website's folder) a\n"
    "                                 lower-case name and rewrite the site's pages so that\n"
    "                                 every link still works; asks first on a terminal\n"
    "  nimbrel --site --dry-run FOLDER\n"
    "                                 show what --site would do, change nothing\n"
    "  nimbrel --check FOLDER         report every reference of the site's pages spelt\n"
    "                                 other than the name it points at, and every broken\n"
    "                                 one; change nothing (exit 1 when there is any)\n"
    "  nimbrel --undo FOLDER          undo the last change Nimbrel made in FOLDER\n"
    "  nimbrel --help                 show this text\n"
    "  nimbrel --version              show the version\n"
    "Options:\n"
    "  -n, --dry-run                  with --site: show the plan, change nothing\n"
    "  -y, --yes                      change without asking first\n"
    "  -q, --quiet                    show only the problems, one line per kind with\n"
    "                                 its count and the first few, and the summary\n"
    "  --summary                      show only the summary line\n"
    "  --skip-unreadable              with --site: change the rest although some pages\n"
    "                                 could not be read (they may then link old names)\n"
    "  --format=FORMAT                the report of --site and --check: text (the\n"
    "                                 default), json, junit or github (GitHub Actions\n"
    "                                 workflow commands, one a finding)\n"
    "  --fail-on=WHAT                 with --check: what makes it fail (exit 1): case\n"
    "                                 (a reference spelt other than its entry), broken\n"
    "                                 (a reference that names nothing) or all (the\n"
    "                                 default); every finding is reported either way\n"
    "  --redirects=FORMAT:FILE        with --site: write a permanent redirect from every\n"
    "                                 old address to its new one into FILE (- standard\n"
    "                                 output, which then holds them alone), FORMAT\n"
    "                                 apache, nginx or netlify; once per format\n"
    "  --base-url=/PATH/              with --redirects: the site's address on its server\n"
    "  --site-url=URL                 where the site is served (https://example.com/docs/):\n"
    "                                 absolute addresses under it are the site's own, read\n"
    "                                 and rewritten like root-relative ones\n"
    "  -h, --help                     show this text\n"
    "  -V, --version                  show the version\n"
    "Options count wherever they stand before \"--\", which ends them (nimbrel -- -h\n"
    "renames a file called -h, as does nimbrel ./-h). The whole command line is read\n"
    "before anything changes: with FILE names, an option of site mode is a mistake and\n"
    "nothing is renamed.\n";

// Shows a progress line on a terminal, at most ten times a second; nothing otherwise.
class ProgressLine {
public:
    ProgressLine() : on_(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { clear(); }

    void show(const std::string& text, bool force = false)
    {
        if (!on_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

    void clear()
    {
        if (shown_)
            std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    bool on_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

int usageError(const std::string& message)
{
    std::cerr << "nimbrel: " << message << "\nTry 'nimbrel --help' for the usage.\n";
    return 2;
}

// The folder's real path when site mode may work on it; otherwise empty, after the
// guard's message. `pagesWanted`: a folder without a page is refused too.
std::string websiteFolder(const std::string& given, bool pagesWanted)
{
    const site::Guarded guarded = site::guardSiteFolder(given, pagesWanted);
    if (!guarded.refusal.empty()) {
        std::cerr << "nimbrel: " << guarded.refusal << "\n";
        return {};
    }
    return guarded.folder;
}

// Where the texts meant for a person go: standard output carries one thing, so where it
// holds a document (a report for programs, redirects written to "-"), they go to standard
// error.
std::ostream& personStream(const Options& options)
{
    return options.format == ReportFormat::Text && !redirectsToStandardOutput(options)
               ? std::cout
               : std::cerr;
}

// The plan's lines for a person: all of them; with -q its problems grouped by kind; with
// --summary none. `problemsOnly`: the problems only, as before the question.
std::vector<std::string> planTextFor(const site::Plan& plan, const Options& options,
                                     bool problemsOnly)
{
    if (options.summaryOnly)
        return {};
    if (options.quiet)
        return site::groupedProblemLines(plan);
    return site::planTextLines(plan, problemsOnly);
}

// The plan as the dry run shows it, in the format asked for.
void showPlan(const site::Plan& plan, const Options& options)
{
    if (options.format == ReportFormat::Json) {
        std::cout << site::planJson(plan, site::referenceChanges(plan), nullptr, {});
    } else if (options.format == ReportFormat::Junit) {
        std::cout << site::planJunit(plan, nullptr);
    } else if (options.format == ReportFormat::Github) {
        std::cout << site::planGithub(plan, nullptr, options.operands[0]);
        std::cerr << site::planSummary(plan) << '\n';
    } else {
        std::ostream& out = personStream(options);
        for (const std::string& line : planTextFor(plan, options, false))
            out << line << '\n';
        out << site::planSummary(plan) << '\n';
    }
    std::cout.flush();
}

// Whether the user wants the changes made: --yes, or "y" to the question on a terminal.
// Without a terminal and without --yes, the changes are shown and not made.
bool confirmed(const Options& options, const std::function<void()>& showAll,
               const std::function<void()>& showShort, const char* nothingDone)
{
    if (options.yes)
        return true;
    if (canAsk()) {
        showShort();
        std::ostream& out = personStream(options);
        if (askYes("Apply these changes? [y/N]", out))
            return true;
        out << nothingDone << std::endl;
        return false;
    }
    showAll();
    std::cerr << "nimbrel: " << nothingDone
              << " To make the changes without a question, add --yes.\n";
    return false;
}

// The run's report in the format asked for. `planShown`: the plan's problems were shown
// before the question, and are not shown again.
void showRun(const site::Plan& plan, const std::vector<site::PageChanges>& changes,
             const site::ApplyResult& result, const Options& options, bool planShown)
{
    const bool complete = site::runComplete(plan, result);
    // A cancelled run is undone at once; what that undo left is undone by the command.
    const bool undoable = result.journalProblem.empty() &&
                          (result.renamed > 0 || result.pagesRewritten > 0 ||
                           result.linksRewritten > 0) &&
                          (!result.cancelled || !result.undo.ok());
    const std::string undo = undoable ? site::undoHint(plan.root) : std::string();
    if (options.format == ReportFormat::Json) {
        std::cout << site::planJson(plan, changes, &result,
                                    undo.empty() ? undo : "nimbrel --undo " + site::shellWord(plan.root));
    } else if (options.format == ReportFormat::Junit) {
        std::cout << site::planJunit(plan, &result);
    } else if (options.format == ReportFormat::Github) {
        std::cout << site::planGithub(plan, &result, options.operands[0]);
        std::cerr << site::runSummary(plan, result, true) << '\n';
        if (!undo.empty())
            std::cerr << undo << '\n';
    } else {
        // Clashes and failures to standard error; what is left for a person to look at
        // (broken targets, scripts, links left) with the summary.
        std::ostream& person = personStream(options);
        if (!planShown && !options.summaryOnly) {
            const std::vector<std::string> lines = options.quiet
                                                       ? site::groupedProblemLines(plan)
                                                       : site::planProblemTextLines(plan);
            for (const std::string& line : lines)
                if (line.rfind("broken  ", 0) == 0 || line.rfind("script  ", 0) == 0 ||
                    line.rfind("link    ", 0) == 0)
                    person << line << '\n';
            person.flush();
        }
        if (!options.summaryOnly)
            for (const std::string& line : site::runProblemLines(plan, result))
                std::cerr << line << '\n';
        std::ostream& out = complete ? person : std::cerr;
        out << site::runSummary(plan, result, true) << '\n';
        if (!undo.empty() && !options.summaryOnly)
            out << undo << '\n';
    }
    std::cout.flush();
}

// Writes the redirects, when asked for, and says what was written where. False when they
// could not be written.
bool writeRedirects(const RedirectOutput& redirects, const site::Plan& plan,
                    const std::vector<std::string>& failed, bool dryRun, const Options& options)
{
    if (redirects.off())
        return true;
    bool ok = true;
    const std::string said = redirects.write(plan, failed, dryRun, ok);
    if (!said.empty() && !(ok && options.summaryOnly))
        (ok ? personStream(options) : std::cerr) << said << std::endl;
    return ok;
}

// The terminal's face of a site run: the work runs right here with a progress line, the
// question is asked on the terminal (or --yes answers it), and everything is printed.
class TerminalFace : public site::SiteFace {
public:
    TerminalFace(const Options& options, WorkBeat& beat) : options_(options), progress_(beat) {}

    void setRun(site::SiteRun* run) { run_ = run; }
    int status() const { return status_; }

    void work(Step step, std::function<void(site::WorkProgress&)> work,
              std::function<void(bool)> then) override
    {
        progress_.changing = step == Step::Apply;
        progress_.done = progress_.total = 0;
        progress_.beatNow();
        work(progress_);
        progress_.line.clear();
        then(true);
    }

    std::string checkFolder(const std::string& folder) override
    {
        // Each --redirects writes its own file; one of them may lie inside the site, as a
        // change of the run.
        std::size_t inside = 0;
        for (const Options::Redirects& given : options_.redirects) {
            redirects_.emplace_back(given, options_.baseUrl, folder);
            if (!redirects_.back().problem().empty())
                return redirects_.back().problem();
            inside += redirects_.back().insideSite() ? 1 : 0;
        }
        if (inside > 1)
            return "only one redirect file can lie inside the site, as a change of the run: "
                   "name a FILE outside it for the others.";
        return {};
    }

    void refused(const std::string& message) override
    {
        std::cerr << "nimbrel: " << message << '\n';
        status_ = 1;
    }

    void planStopped(bool) override { status_ = 1; }

    void planOnly(const site::Plan& plan) override
    {
        showPlan(plan, options_);
        if (!plan.unreadPages().empty())
            std::cerr << "nimbrel: " << site::unreadText(plan) << ".\n";
        bool written = true;
        for (const RedirectOutput& redirects : redirects_)
            written = writeRedirects(redirects, plan, {}, true, options_) && written;
        status_ = written && planOk(plan) ? 0 : 1;
    }

    void confirm(const std::shared_ptr<const site::Plan>& shared,
                 std::function<void(bool)> answer) override
    {
        const site::Plan& plan = *shared;
        if (!plan.changesAnything()) {
            showPlan(plan, options_);
            personStream(options_) << "Nothing to change: every name below "
                                   << site::printable(plan.root) << " is lower-case already."
                                   << std::endl;
            status_ = planOk(plan) ? 0 : 1;
            answer(false);
            return;
        }
        // Pages that could not be read stop the run before any change, unless told otherwise.
        if (!options_.skipUnreadable && !plan.unreadPages().empty()) {
            showPlan(plan, options_);
            std::cerr << "nimbrel: " << site::unreadText(plan) << ".\n";
            status_ = 1;
            answer(false);
            return;
        }
        const auto showShort = [&] {
            std::ostream& out = personStream(options_);
            for (const std::string& line : planTextFor(plan, options_, true))
                out << line << '\n';
            out << site::planSummary(plan) << '\n';
            planShown_ = true;
        };
        progress_.beat.waiting();
        if (!confirmed(options_, [&] { showPlan(plan, options_); }, showShort,
                       "Nothing was changed.")) {
            status_ = 1;
            answer(false);
            return;
        }
        if (options_.format == ReportFormat::Json)
            changes_ = site::referenceChanges(plan);
        // A file inside the site is a change of the run, in its journal like the others.
        for (const RedirectOutput& redirects : redirects_)
            if (redirects.insideSite())
                run_->makeInSite(redirects.newFileOf(plan));
        answer(true);
    }

    void applyLetGo() override { status_ = 1; }

    void report(const site::Plan& plan, const site::ApplyResult& result) override
    {
        showRun(plan, changes_, result, options_, planShown_);
        if (const std::string skipped = site::skippedUnreadLine(plan); !skipped.empty())
            std::cerr << "nimbrel: " << skipped << ".\n";
        bool written = true;
        for (const RedirectOutput& redirects : redirects_) {
            if (redirects.insideSite()) {
                bool made = true;
                const std::string said = redirects.madeInSite(plan, result, made);
                if (!said.empty() && !(made && options_.summaryOnly))
                    (made ? personStream(options_) : std::cerr) << said << std::endl;
                written = written && made;
            } else if (result.renamed > 0) {
                written = writeRedirects(redirects, plan, site::failedPaths(result), false,
                                         options_) &&
                          written;
            }
        }
        status_ = site::runComplete(plan, result) && written ? 0 : 1;
    }

private:
    static bool planOk(const site::Plan& plan)
    {
        return plan.clashes.empty() && plan.problems.empty();
    }

    // The progress line, at most ten times a second; nothing is ever stopped. Every report
    // and every question whether to stop is a beat for the watch over a share.
    struct Progress : site::WorkProgress {
        explicit Progress(WorkBeat& b) : beat(b) {}
        WorkBeat& beat;
        ProgressLine line;
        bool changing = false;
        std::size_t done = 0, total = 0;
        void beatNow()
        {
            if (changing)
                beat.changing(done, total);
            else
                beat.reading();
        }
        void report(std::size_t d, std::size_t t, const std::string& text) override
        {
            done = d;
            total = t;
            beatNow();
            line.show(text);
        }
        bool cancelRequested() override
        {
            beatNow();
            return false;
        }
    };

    const Options& options_;
    site::SiteRun* run_ = nullptr;
    Progress progress_;
    std::vector<RedirectOutput> redirects_;
    std::vector<site::PageChanges> changes_;
    bool planShown_ = false;  // its problems were shown before the question
    int status_ = 1;
};

int siteRun(const Options& options, WorkBeat& beat)
{
    const auto face = std::make_shared<TerminalFace>(options, beat);
    site::SiteRun::Settings settings;
    settings.dryRun = options.dryRun;
    settings.pagesRequired = !options.yes;
    settings.applyAtOnce = options.yes;
    settings.siteUrl = options.siteUrl;
    settings.skipUnreadable = options.skipUnreadable;
    const auto run = site::SiteRun::make(face, options.operands[0], settings);
    face->setRun(run.get());
    run->start();
    return face->status();
}

int checkRun(const Options& options, WorkBeat& beat)
{
    const std::string folder = websiteFolder(options.operands[0], false);
    if (folder.empty())
        return 1;
    ProgressLine progress;
    const site::CheckReport report = site::checkSite(folder, [&](std::size_t done, std::size_t total) {
        beat.reading();
        progress.show("Reading pages: " + std::to_string(done) + " of " + std::to_string(total));
    }, {}, options.siteUrl);
    progress.clear();
    const bool inexactFails = options.failOn != FailOn::Broken && report.inexact > 0;
    const bool brokenFails = options.failOn != FailOn::Case && report.broken > 0;
    const bool failed = inexactFails || brokenFails || !report.problems.empty();
    if (options.format == ReportFormat::Json) {
        site::writeCheckJson(std::cout, report);
    } else if (options.format == ReportFormat::Junit) {
        site::writeCheckJunit(std::cout, report);
    } else if (options.format == ReportFormat::Github) {
        site::writeCheckGithub(std::cout, report, options.operands[0],
                               options.failOn != FailOn::Broken, options.failOn != FailOn::Case);
        std::cerr << site::checkSummary(report) << '\n';
    } else {
        if (!options.summaryOnly) {
            report.forEachFinding([](const site::Finding& finding) {
                std::cout << site::findingText(finding) << '\n';
            });
            std::cout.flush();
            for (const site::PlanProblem& problem : report.problems)
                std::cerr << "problem "
                          << site::printable(problem.path.empty() ? "." : problem.path) << ": "
                          << problem.reason << '\n';
        }
        (failed ? std::cerr : std::cout) << site::checkSummary(report) << '\n';
    }
    std::cout.flush();
    return failed ? 1 : 0;
}

// More changes than this, and an undo asks first.
constexpr std::size_t kUndoWithoutQuestion = 5;

// When `given` has no run of its own to undo: the site run over a folder above it that
// covered it, named with the command that undoes it. Empty when there is none.
std::string coveringRunHint(const std::string& given)
{
    std::string folder = realPathOf(given);
    while (folder.size() > 1) {
        const std::size_t slash = folder.rfind('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash);
        const auto run = journal::lastRun(folder);
        if (run && run->command == site::kSiteCommand)
            return " itself. It lies inside " + site::printable(folder) +
                   ", whose last run, \"" + run->command + "\" of " +
                   site::whenText(run->started) +
                   ", covered it. To undo that run: nimbrel --undo " +
                   site::printable(site::shellWord(folder));
    }
    return {};
}

int undoRun(const Options& options, WorkBeat& beat)
{
    const std::string& given = options.operands[0];
    const auto run = journal::lastRun(given);
    if (!run) {
        const std::string covering = coveringRunHint(given);
        std::cerr << "nimbrel: nothing to undo in " << given
                  << (covering.empty()
                          ? ": Nimbrel has made no change there that is not undone yet."
                          : covering + ".")
                  << "\n";
        return 1;
    }
    const std::string what = "\"" + run->command + "\" of " + site::whenText(run->started);
    if (!run->recorded) {
        std::cerr << "nimbrel: the last change in " << given << ", " << what
                  << ", was not recorded, so it cannot be undone"
                  << (run->problem.empty() ? std::string() : ": " + run->problem) << ".\n";
        return 1;
    }
    // Refused at once when another run holds the folder, before any question.
    const journal::FolderLock lock(run->folder, "Undo Last Change");
    if (lock.refused()) {
        std::cerr << "nimbrel: " << lock.refusal() << '\n';
        return 1;
    }
    if (run->renames + run->rewrites + run->relinks + run->created > kUndoWithoutQuestion) {
        const auto show = [&] {
            std::cout << "Undo " << what << " in " << site::printable(run->folder) << ": "
                      << site::counted(run->renames, "entry", "entries") << " to rename back, "
                      << site::counted(run->rewrites, "page", "pages") << " to restore"
                      << (run->relinks ? ", " + site::counted(run->relinks, "link", "links") +
                                             " to restore"
                                       : std::string())
                      << (run->created ? ", " + site::counted(run->created, "file", "files") +
                                             " to remove"
                                       : std::string())
                      << ".\n";
        };
        beat.waiting();
        if (!confirmed(options, show, show, "Nothing was undone."))
            return 1;
    }
    const std::size_t steps = run->renames + run->rewrites + run->relinks + run->created;
    beat.changing(0, steps);
    ProgressLine progress;
    journal::UndoProgress undoProgress;
    undoProgress.step = [&](std::size_t done, std::size_t total) {
        beat.changing(done, total);
        progress.show("Undoing: " + std::to_string(done) + " of " + std::to_string(total));
    };
    const journal::UndoResult result = journal::undoRun(*run, undoProgress, true);
    progress.clear();
    if (result.refused) {
        std::cerr << "nimbrel: " << result.problems.front() << '\n';
        return 1;
    }
    if (!options.summaryOnly)
        for (const std::string& problem : result.problems)
            std::cerr << "problem " << problem << '\n';
    (result.ok() ? std::cout : std::cerr)
        << "Undone " << what << ": " << site::undoneCounts(result) << ", "
        << site::counted(result.problems.size(), "failure.", "failures.") << std::endl;
    if (result.problems.size() > result.refusedByVolume && !options.summaryOnly)
        std::cerr << site::retryHint(run->folder) << std::endl;
    return result.ok() ? 0 : 1;
}

}  // namespace

int runOptions(int argc, char** argv)
{
    Options options;
    const std::string problem = parseOptions(argc, argv, options);
    if (!problem.empty())
        return usageError(problem);
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }
    if (options.version) {
        std::cout << "nimbrel " << NIMBREL_VERSION << std::endl;
        return 0;
    }
    // The folder's volume answers before anything else is asked of it; on a share, the
    // command is watched for a share that stops answering.
    const bool changes = !options.check && !options.dryRun;
    return runOnItsVolume(options.operands[0], changes, [&](WorkBeat& beat) {
        if (options.check)
            return checkRun(options, beat);
        return options.site ? siteRun(options, beat) : undoRun(options, beat);
    });
}

}  // namespace nimbrel
