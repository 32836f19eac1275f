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
#include "app/site_guard.h"
#include "app/terminal.h"
#include "engine/case_rules.h"
#include "journal/folder_lock.h"
#include "journal/journal.h"
#include "platform/real_path.h"
#include "platform/volumes.h"
#include "site/apply.h"
#include "site/plan.h"
#include "site/check.h"
#include "site/machine_report.h"
#include "site/report.h"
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
    "  -q, --quiet                    show only the problems and the summary\n"
    "  --skip-unreadable              with --site: change the rest although some pages\n"
    "                                 could not be read (they may then link old names)\n"
    "  --format=FORMAT                the report of --site and --check: text (the\n"
    "                                 default), json or junit\n"
    "  --redirects=FORMAT:FILE        with --site: write a permanent redirect from every\n"
    "                                 old address to its new one into FILE (- standard\n"
    "                                 output), FORMAT apache, nginx or netlify\n"
    "  --base-url=/PATH/              with --redirects: the site's address on its server\n"
    "  -h, --help                     show this text\n"
    "  -V, --version                  show the version\n"
    "Options are read only as the first words; \"--\" ends them (nimbrel -- -h renames\n"
    "a file called -h).\n";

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

// The folder's real path, or a message on stderr and empty.
std::string siteFolder(const std::string& given)
{
    const std::string path = realPathOf(given);
    if (path.empty()) {
        std::cerr << "nimbrel: " << given << ": " << std::strerror(errno) << "\n";
        return {};
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::cerr << "nimbrel: " << given << " is not a folder.\n";
        return {};
    }
    std::vector<std::string> roots{"/"};
    for (const Volume& volume : makeSystemVolumes()->volumes())
        roots.push_back(volume.root);
    if (isInRootList(path, roots)) {
        std::cerr << "nimbrel: " << given
                  << " is the root of a drive. Site mode works on a website's folder, not on "
                     "a whole drive: name the site's own folder.\n";
        return {};
    }
    return path;
}

// siteFolder(), and never a folder that cannot be a website's: the home folder and those
// above it, the system's folders (whatever the options), a folder without a page (unless
// `anyway`). Empty, after a message, when refused.
std::string websiteFolder(const std::string& given, bool anyway, bool pagesWanted)
{
    const std::string folder = siteFolder(given);
    if (folder.empty())
        return folder;
    const std::string reason = neverASiteReason(folder, homeFolders());
    if (!reason.empty()) {
        std::cerr << "nimbrel: " << given << " is not a website's folder: " << reason
                  << ". Site mode works on one website's folder: name that folder.\n";
        return {};
    }
    if (pagesWanted && !anyway && !holdsAPage(folder)) {
        std::cerr << "nimbrel: " << given
                  << " holds no page (.htm, .html, .xhtml, .shtml), so it does not look like a "
                     "website's folder. Add --yes to go on all the same.\n";
        return {};
    }
    return folder;
}

// Where the reports that are not the text go: standard output holds the document, the
// texts meant for a person go to standard error.
std::ostream& personStream(const Options& options)
{
    return options.format == ReportFormat::Text ? std::cout : std::cerr;
}

// The plan as the dry run shows it, in the format asked for.
void showPlan(const site::Plan& plan, const Options& options)
{
    if (options.format == ReportFormat::Json) {
        std::cout << site::planJson(plan, site::referenceChanges(plan), nullptr, {});
    } else if (options.format == ReportFormat::Junit) {
        std::cout << site::planJunit(plan, nullptr);
    } else {
        for (const std::string& line : site::planTextLines(plan, options.quiet))
            std::cout << line << '\n';
        std::cout << site::planSummary(plan) << '\n';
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

// The run's report in the format asked for.
void showRun(const site::Plan& plan, const std::vector<site::PageChanges>& changes,
             const site::ApplyResult& result, const Options& options)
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
    } else {
        // Clashes and failures to standard error; what is left for a person to look at
        // (broken targets, scripts, links left) to standard output.
        for (const std::string& line : site::planProblemTextLines(plan))
            if (line.rfind("broken  ", 0) == 0 || line.rfind("script  ", 0) == 0 ||
                line.rfind("link    ", 0) == 0)
                std::cout << line << '\n';
        std::cout.flush();
        for (const std::string& line : site::runProblemLines(plan, result))
            std::cerr << line << '\n';
        std::ostream& out = complete ? std::cout : std::cerr;
        out << site::runSummary(plan, result, true) << '\n';
        if (!undo.empty())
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
    if (!said.empty())
        (ok ? personStream(options) : std::cerr) << said << std::endl;
    return ok;
}

int siteRun(const Options& options)
{
    const std::string& given = options.operands[0];
    const std::string folder = websiteFolder(given, options.yes, true);
    if (folder.empty())
        return 1;
    const RedirectOutput redirects(options, folder);
    if (!redirects.problem().empty()) {
        std::cerr << "nimbrel: " << redirects.problem() << '\n';
        return 1;
    }
    // One run at a time in a folder: refused at once, before the site is read.
    std::optional<journal::FolderLock> lock;
    if (!options.dryRun) {
        lock.emplace(folder, site::kSiteCommand);
        if (lock->refused()) {
            std::cerr << "nimbrel: " << lock->refusal() << '\n';
            return 1;
        }
    }
    ProgressLine progress;
    site::PlanOptions planOptions;
    planOptions.progress = [&](std::size_t done, std::size_t total) {
        progress.show("Reading pages: " + std::to_string(done) + " of " + std::to_string(total));
    };
    // A dry run writes nothing: the pages it read need not be kept for writing.
    if (options.dryRun)
        planOptions.keepBytes = 0;
    // Nothing will be asked: each page's new file is made while its bytes are at hand.
    else if (options.yes)
        planOptions.makeAhead = site::makePagesAhead();
    const site::Plan plan = site::makePlan(folder, planOptions);
    progress.clear();
    const bool planOk = plan.clashes.empty() && plan.problems.empty();

    // Pages that could not be read stop the run before any change, unless told otherwise.
    const bool stoppedByUnread = !options.skipUnreadable && !plan.unreadPages().empty();
    if (options.dryRun) {
        showPlan(plan, options);
        if (stoppedByUnread)
            std::cerr << site::unreadText(plan) << ".\n";
        return writeRedirects(redirects, plan, {}, true, options) && planOk ? 0 : 1;
    }
    if (!plan.changesAnything()) {
        showPlan(plan, options);
        personStream(options) << "Nothing to change: every name below " << site::printable(folder)
                              << " is lower-case already." << std::endl;
        return planOk ? 0 : 1;
    }
    if (stoppedByUnread && plan.changesAnything()) {
        showPlan(plan, options);
        std::cerr << "nimbrel: " << site::unreadText(plan) << ".\n";
        return 1;
    }
    const auto showShort = [&] {
        std::ostream& out = personStream(options);
        for (const std::string& line : site::planTextLines(plan, true))
            out << line << '\n';
        out << site::planSummary(plan) << '\n';
    };
    if (!confirmed(options, [&] { showPlan(plan, options); }, showShort,
                   "Nothing was changed."))
        return 1;

    const std::vector<site::PageChanges> changes = options.format == ReportFormat::Json
                                                       ? site::referenceChanges(plan)
                                                       : std::vector<site::PageChanges>();
    site::ApplyOptions applyOptions;
    applyOptions.lockHeld = true;
    applyOptions.skipUnreadable = options.skipUnreadable;
    applyOptions.progress = [&](const site::ApplyStatus& status) {
        progress.show("Pages written: " + std::to_string(status.pagesDone) + " of " +
                      std::to_string(status.pagesTotal) + ", entries renamed: " +
                      std::to_string(status.renamesDone) + " of " +
                      std::to_string(status.renamesTotal));
    };
    // A file inside the site is a change of the run, in its journal like the others.
    if (redirects.insideSite())
        applyOptions.newFile = redirects.newFileOf(plan);
    const site::ApplyResult result = site::applyPlan(plan, applyOptions);
    progress.clear();
    showRun(plan, changes, result, options);
    if (const std::string skipped = site::skippedUnreadLine(plan); !skipped.empty())
        std::cerr << "nimbrel: " << skipped << ".\n";
    bool written = true;
    if (redirects.insideSite()) {
        const std::string said = redirects.madeInSite(plan, result, written);
        if (!said.empty())
            (written ? personStream(options) : std::cerr) << said << std::endl;
    } else if (result.renamed > 0) {
        std::vector<std::string> failed;
        for (const site::ApplyFailure& failure : result.failures)
            failed.push_back(failure.path);
        written = writeRedirects(redirects, plan, failed, false, options);
    }
    return site::runComplete(plan, result) && written ? 0 : 1;
}

int checkRun(const Options& options)
{
    const std::string folder = websiteFolder(options.operands[0], true, false);
    if (folder.empty())
        return 1;
    ProgressLine progress;
    const site::CheckReport report = site::checkSite(folder, [&](std::size_t done, std::size_t total) {
        progress.show("Reading pages: " + std::to_string(done) + " of " + std::to_string(total));
    });
    progress.clear();
    if (options.format == ReportFormat::Json) {
        site::writeCheckJson(std::cout, report);
    } else if (options.format == ReportFormat::Junit) {
        site::writeCheckJunit(std::cout, report);
    } else {
        report.forEachFinding(
            [](const site::Finding& finding) { std::cout << site::findingText(finding) << '\n'; });
        std::cout.flush();
        for (const site::PlanProblem& problem : report.problems)
            std::cerr << "problem " << site::printable(problem.path.empty() ? "." : problem.path)
                      << ": " << problem.reason << '\n';
        (report.clean() ? std::cout : std::cerr)
            << "Checked " << site::counted(report.pages.size(), "page", "pages") << ", "
            << site::counted(report.references, "local reference", "local references") << ": "
            << report.inexact << " spelt other than the name they point at, "
            << report.broken << " broken, "
            << site::counted(report.problems.size(), "failure", "failures") << ".\n";
    }
    std::cout.flush();
    return report.clean() ? 0 : 1;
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

int undoRun(const Options& options)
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
        if (!confirmed(options, show, show, "Nothing was undone."))
            return 1;
    }
    ProgressLine progress;
    journal::UndoProgress undoProgress;
    undoProgress.step = [&](std::size_t done, std::size_t total) {
        progress.show("Undoing: " + std::to_string(done) + " of " + std::to_string(total));
    };
    const journal::UndoResult result = journal::undoRun(*run, undoProgress, true);
    progress.clear();
    if (result.refused) {
        std::cerr << "nimbrel: " << result.problems.front() << '\n';
        return 1;
    }
    for (const std::string& problem : result.problems)
        std::cerr << "problem " << problem << '\n';
    (result.ok() ? std::cout : std::cerr)
        << "Undone " << what << ": " << site::undoneCounts(result) << ", "
        << site::counted(result.problems.size(), "failure.", "failures.") << std::endl;
    if (result.problems.size() > result.refusedByVolume)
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
    if (options.check)
        return checkRun(options);
    return options.site ? siteRun(options) : undoRun(options);
}

}  // namespace nimbrel
