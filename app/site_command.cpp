#include "app/site_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/case_rules.h"
#include "journal/folder_lock.h"
#include "journal/journal.h"
#include "platform/volumes.h"
#include "site/apply.h"
#include "site/plan.h"
#include "site/report.h"

namespace nimbrel {

namespace {

const char kUsage[] =
    "Usage:\n"
    "  nimbrel                        open the window\n"
    "  nimbrel FILE...                give each FILE a lower-case name\n"
    "  nimbrel /?                     show the usage of the FILE form\n"
    "  nimbrel --site FOLDER          give every name below FOLDER (a website's folder) a\n"
    "                                 lower-case name and rewrite the site's pages so that\n"
    "                                 every link still works\n"
    "  nimbrel --site --dry-run FOLDER\n"
    "                                 show what --site would do, change nothing\n"
    "  nimbrel --undo FOLDER          undo the last change Nimbrel made in FOLDER\n"
    "  nimbrel --help                 show this text\n"
    "  nimbrel --version              show the version\n"
    "Options are read only as the first words; \"--\" ends them (nimbrel -- --FILE).\n";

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
    char* real = ::realpath(given.c_str(), nullptr);
    if (!real) {
        std::cerr << "nimbrel: " << given << ": " << std::strerror(errno) << "\n";
        return {};
    }
    const std::string path = real;
    std::free(real);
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

int siteRun(const std::string& given, bool dryRun)
{
    const std::string folder = siteFolder(given);
    if (folder.empty())
        return 1;
    // One run at a time in a folder: refused at once, before the site is read.
    std::optional<journal::FolderLock> lock;
    if (!dryRun) {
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
    const site::Plan plan = site::makePlan(folder, planOptions);
    progress.clear();

    if (dryRun) {
        for (const std::string& line : site::planLines(plan))
            std::cout << line << '\n';
        std::cout << site::planSummary(plan) << std::endl;
        return plan.clashes.empty() && plan.problems.empty() ? 0 : 1;
    }

    site::ApplyOptions applyOptions;
    applyOptions.lockHeld = true;
    applyOptions.progress = [&](const site::ApplyStatus& status) {
        progress.show("Pages written: " + std::to_string(status.pagesDone) + " of " +
                      std::to_string(status.pagesTotal) + ", entries renamed: " +
                      std::to_string(status.renamesDone) + " of " +
                      std::to_string(status.renamesTotal));
    };
    const site::ApplyResult result = site::applyPlan(plan, applyOptions);
    progress.clear();

    for (const site::BrokenReference& broken : plan.broken)
        std::cout << "broken  " << site::printable(broken.page) << ": "
                  << site::printable(broken.reference) << " (already broken, left as it is)\n";
    for (const std::string& line : site::planLines(plan))
        if (line.rfind("script  ", 0) == 0)
            std::cout << line << " (check this script by hand)\n";
    const bool complete = site::runComplete(plan, result);
    std::cout.flush();
    for (const std::string& line : site::runProblemLines(plan, result))
        std::cerr << line << '\n';
    (complete ? std::cout : std::cerr) << site::runSummary(plan, result) << std::endl;
    return complete ? 0 : 1;
}

int undoRun(const std::string& given)
{
    const auto run = journal::lastRun(given);
    if (!run) {
        std::cerr << "nimbrel: nothing to undo in " << given
                  << ": Nimbrel has made no change there that is not undone yet.\n";
        return 1;
    }
    const std::string what = "\"" + run->command + "\" of " + site::whenText(run->started);
    if (!run->recorded) {
        std::cerr << "nimbrel: the last change in " << given << ", " << what
                  << ", was not recorded, so it cannot be undone"
                  << (run->problem.empty() ? std::string() : ": " + run->problem) << ".\n";
        return 1;
    }
    ProgressLine progress;
    journal::UndoProgress undoProgress;
    undoProgress.step = [&](std::size_t done, std::size_t total) {
        progress.show("Undoing: " + std::to_string(done) + " of " + std::to_string(total));
    };
    const journal::UndoResult result = journal::undoRun(*run, undoProgress);
    progress.clear();
    if (result.refused) {
        std::cerr << "nimbrel: " << result.problems.front() << '\n';
        return 1;
    }
    for (const std::string& problem : result.problems)
        std::cerr << "problem " << problem << '\n';
    (result.ok() ? std::cout : std::cerr)
        << "Undone " << what << ": " << result.renamesReverted
        << (result.renamesReverted == 1 ? " entry" : " entries") << " renamed back, "
        << result.pagesRestored << (result.pagesRestored == 1 ? " page" : " pages")
        << " restored, " << result.problems.size()
        << (result.problems.size() == 1 ? " failure." : " failures.") << std::endl;
    return result.ok() ? 0 : 1;
}

}  // namespace

bool startsWithOption(int argc, char** argv)
{
    return argc > 1 && std::strncmp(argv[1], "--", 2) == 0 && std::strcmp(argv[1], "--") != 0;
}

int runOptions(int argc, char** argv)
{
    bool site = false, dryRun = false, undo = false, help = false, version = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option == "--site")
            site = true;
        else if (option == "--dry-run")
            dryRun = true;
        else if (option == "--undo")
            undo = true;
        else if (option == "--help")
            help = true;
        else if (option == "--version")
            version = true;
        else
            return usageError("unknown option " + option + ".");
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    if (version) {
        std::cout << "nimbrel " << NIMBREL_VERSION << std::endl;
        return 0;
    }
    const std::vector<std::string> operands(argv + i, argv + argc);
    if (site && undo)
        return usageError("--site and --undo cannot be used together.");
    if (dryRun && !site)
        return usageError("--dry-run goes with --site.");
    if (operands.size() != 1)
        return usageError(std::string(site ? "--site" : "--undo") + " needs exactly one FOLDER.");
    return site ? siteRun(operands[0], dryRun) : undoRun(operands[0]);
}

}  // namespace nimbrel
