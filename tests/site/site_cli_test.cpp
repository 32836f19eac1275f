// The built program's site mode end to end: --site, --dry-run, --undo and the other
// options, checked with a real link checker, on an exFAT volume, and killed half-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/case_rules.h"
#include "site/site_program.h"
#include "journal/folder_lock.h"
#include "site/apply.h"
#include "site/plan.h"
#include "support/exfat_volume.h"
#include "support/killed_child.h"
#include "support/temp_dir.h"

namespace nimbrel::test {
namespace {

bool allNamesLower(const std::map<std::string, std::string>& snapshot)
{
    for (const auto& [path, value] : snapshot)
        if (LowerName(path) != path)
            return false;
    return true;
}

// The links Debian's linkchecker finds broken, starting at `page` and following the
// site's own links (files only: nothing external is checked, no network). -1 when the
// checker is not installed.
int brokenLinks(const TempDir& home, const std::string& page, std::string& report)
{
    if (std::system("command -v linkchecker >/dev/null 2>&1") != 0)
        return -1;
    const std::string output = home.path("linkchecker.csv");
    // linkchecker, started as root, reads as nobody: the tree must be readable to others.
    const std::string command = "cd '" + home.path() + "' && HOME='" + home.path() +
                                "' linkchecker --no-status --no-warnings -o csv 'file://" +
                                page + "' > '" + output + "' 2>/dev/null";
    std::system(command.c_str());
    std::ifstream in(output);
    int broken = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(";False;") != std::string::npos) {
            ++broken;
            report += line + '\n';
        }
    }
    return broken;
}

// A site in a folder every user can read, so that the link checker can.
struct SiteFolder {
    TempDir dir;
    std::string root;
    SiteFolder() : root(dir.createDir("Site"))
    {
        ::chmod(dir.path().c_str(), 0755);
        createMixedCaseSite(root);
    }
};

TEST(SiteCommandLine, LinksWorkAfterwardsAndUndoGivesTheTreeBack)
{
    SiteFolder site;
    TempDir home;
    ::chmod(home.path().c_str(), 0777);
    const auto before = treeSnapshot(site.root);

    std::string report;
    const int brokenBefore = brokenLinks(home, site.root + "/Index.HTML", report);
    if (brokenBefore >= 0) {
        EXPECT_GT(brokenBefore, 5) << report;
    }

    const ProgramResult run = runNimbrel({"--site", "--yes", site.root});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("13 entries renamed, 7 pages rewritten, 17 references changed, "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);  // no progress line off a terminal
    const auto after = treeSnapshot(site.root);
    EXPECT_TRUE(allNamesLower(after));
    EXPECT_EQ(after.size(), before.size());

    report.clear();
    const int brokenAfter = brokenLinks(home, site.root + "/index.html", report);
    if (brokenAfter >= 0) {
        EXPECT_EQ(brokenAfter, 0) << report;
    }

    const ProgramResult undo = runNimbrel({"--undo", "--yes", site.root});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(treeSnapshot(site.root), before);
    const ProgramResult again = runNimbrel({"--undo", "--yes", site.root});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("nothing to undo"), std::string::npos) << again.err;
    if (brokenBefore < 0)
        GTEST_SKIP() << "linkchecker is not installed: links were not checked";
}

TEST(SiteCommandLine, DryRunInEitherOrderChangesNothing)
{
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--site", "--dry-run"}, {"--dry-run", "--site"}}) {
        SiteFolder site;
        const auto before = treeSnapshot(site.root);
        std::vector<std::string> args = options;
        args.push_back(site.root);
        const ProgramResult run = runNimbrel(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("rename  Docs/Guide/Chapter 1.htm -> docs/guide/chapter 1.htm\n"),
                  std::string::npos) << run.out;
        EXPECT_NE(run.out.find("rewrite Index.HTML: 4 references\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Plan: 13 entries to rename, 7 pages to rewrite"), std::string::npos)
            << run.out;
        EXPECT_EQ(treeSnapshot(site.root), before);
        const ProgramResult undo = runNimbrel({"--undo", "--yes", site.root});
        EXPECT_NE(undo.err.find("nothing to undo"), std::string::npos) << undo.err;
    }
}

TEST(SiteCommandLine, ClashesAndFailuresGoToStandardErrorWithExitOne)
{
    TempDir dir;
    dir.createFile("Site/Page.html", "<a href=\"PAGE.HTML\">");
    dir.createFile("Site/page.html", "lower");
    dir.createFile("Site/Other.HTML", "<a href=\"Page.html\">");
    const ProgramResult run = runNimbrel({"--site", "--yes", dir.path("Site")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("clash   Page.html, page.html: neither is renamed\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("1 entry renamed, 0 pages rewritten, 0 references changed, 1 clash, "
                           "0 broken references, 0 scripts to check, 0 failures.\n"
                           "To undo this run: nimbrel --undo " + dir.path("Site") + "\n"),
              std::string::npos) << run.err;
    EXPECT_EQ(dir.names("Site"), (std::vector<std::string>{"Page.html", "other.html", "page.html"}));
}

// Without a journal nothing is changed: the run could not be undone.
TEST(SiteCommandLine, NoJournalNoChange)
{
    SiteFolder site;
    TempDir state;
    const std::string notAFolder = state.createFile("state", "a file where the folder would be");
    const auto before = treeSnapshot(site.root);
    const ProgramResult run = runNimbrel({"--site", "-y", site.root}, {"XDG_STATE_HOME=" + notAFolder});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the journal could not be written"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("0 entries renamed, 0 pages rewritten"), std::string::npos) << run.err;
    EXPECT_EQ(treeSnapshot(site.root), before);
}

TEST(SiteCommandLine, OptionsAndMistakes)
{
    TempDir dir;
    dir.createFile("--SITE", "a file with an option's name");
    dir.createFile("README.TXT");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // a part of standard output
        const char* err;  // a part of standard error
    } cases[] = {
        {{"--help"}, 0, "nimbrel --site --dry-run FOLDER", ""},
        {{"-h"}, 0, "nimbrel --check FOLDER", ""},
        {{"--version"}, 0, "nimbrel 1.", ""},
        {{"-V"}, 0, "nimbrel 1.", ""},
        {{"--bogus"}, 2, "", "unknown option --bogus"},
        {{"-x", dir.path()}, 2, "", "unknown option -x. A file whose name starts with '-' goes"},
        {{"-nx", dir.path()}, 2, "", "unknown option -x."},
        {{"--format=xml", "--check", dir.path()}, 2, "", "unknown format xml"},
        {{"--format=json", "--undo", dir.path()}, 2, "", "--format goes with --site or --check"},
        {{"--redirects=iis:x", "--site", dir.path()}, 2, "", "FORMAT apache, nginx or netlify"},
        {{"--redirects=nginx:", "--site", dir.path()}, 2, "", "the FILE is missing"},
        {{"--redirects=nginx:-", "--check", dir.path()}, 2, "", "--redirects goes with --site"},
        {{"--base-url=/d/", "--site", dir.path()}, 2, "", "--base-url goes with --redirects"},
        {{"--skip-unreadable", "--site", "-n", dir.path()}, 2, "",
         "--skip-unreadable goes with --site, without --dry-run"},
        {{"--skip-unreadable", "--undo", dir.path()}, 2, "",
         "--skip-unreadable goes with --site, without --dry-run"},
        {{"--site", "--redirects=nginx:-", "--base-url=docs", dir.path()}, 2, "", "such as /docs/"},
        {{"--site", "--format"}, 2, "", "--format needs a value"},
        {{"--site", "--redirects=nginx:a.map", "--redirects=nginx:b.map", dir.path()}, 2, "",
         "--redirects=nginx is given twice"},
        {{"--site", "--redirects=nginx:-", "--redirects=apache:-", dir.path()}, 2, "",
         "only one --redirects can go to standard output"},
        {{"--site", "--redirects=nginx:r", "--redirects=apache:r", dir.path()}, 2, "",
         "--redirects names r twice"},
        {{"--site", "--summary", "--format=json", dir.path()}, 2, "",
         "--summary goes with the text report"},
        {{"-y", dir.path()}, 2, "", "--site, --check or --undo"},
        {{"-n", dir.path()}, 2, "", "--dry-run goes with --site"},
        {{"--dry-run", dir.path()}, 2, "", "--dry-run goes with --site"},
        {{"--site", "--undo", dir.path()}, 2, "", "cannot be used together"},
        {{"--site"}, 2, "", "needs exactly one FOLDER"},
        {{"--site", dir.path(), dir.path()}, 2, "", "needs exactly one FOLDER"},
        {{"--site", "/"}, 1, "", "is the root of a drive"},
        {{"--site", dir.path("Missing")}, 1, "", "No such file or directory"},
        {{"--site", dir.path("README.TXT")}, 1, "", "is not a folder"},
        {{"--undo", dir.path()}, 1, "", "nothing to undo"},
    };
    for (const auto& c : cases) {
        const ProgramResult run = runNimbrel(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << run.out << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args[0] << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args[0] << run.err;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"--SITE", "README.TXT"}));
    // After "--", and as a path, a name that looks like an option is a file to rename.
    const ProgramResult ended = runNimbrel({"--", dir.path("README.TXT")});
    EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
    const ProgramResult dashed = runNimbrel({"--", "-h"});
    EXPECT_EQ(dashed.status, 1) << dashed.out << dashed.err;
    EXPECT_NE(dashed.err.find("nimbrel: Error 2: No such file or directory"), std::string::npos)
        << dashed.err;
    const ProgramResult dotted = runNimbrel({dir.path("--SITE")});
    EXPECT_EQ(dotted.status, 0) << dotted.out << dotted.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"--site", "readme.txt"}));
}

// Killed after a few changes (while pages are being replaced, after the last page, while
// entries are renamed), the run is undone from its journal just the same: names, contents,
// modes and times, and no file of the run is left in the site.
TEST(SiteCommandLine, KilledHalfWayThenUndone)
{
    for (std::size_t stopAfter : {1, 3, 7, 10}) {
        SiteFolder site;
        const auto before = entryStates(site.root);
        const int status = runKilledAfter(stopAfter, false, [&](const auto& changed) {
            site::ApplyOptions options;
            options.progress = [&](const site::ApplyStatus&) { changed(); };
            site::applyPlan(site::makePlan(site.root), options);
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << stopAfter;
        EXPECT_NE(entryStates(site.root), before) << stopAfter;
        const ProgramResult undo = runNimbrel({"--undo", "--yes", site.root});
        EXPECT_EQ(undo.status, 0) << stopAfter << undo.out << undo.err;
        EXPECT_EQ(entryStates(site.root), before) << stopAfter;
    }
}

// An undo blocked by one entry (its old name taken by a new file) leaves the run undoable
// and says so; once the file is gone, a second undo finishes the job without naming again
// what the first one put back.
TEST(SiteCommandLine, AnUndoWithProblemsCanBeRunAgain)
{
    SiteFolder site;
    const auto before = treeSnapshot(site.root);
    ASSERT_EQ(runNimbrel({"--site", "--yes", site.root}).status, 0);
    const std::string blocker = site.root + "/images/Logo.GIF";
    std::ofstream(blocker) << "a new file under the old name";

    const ProgramResult first = runNimbrel({"--undo", "--yes", site.root});
    EXPECT_EQ(first.status, 1) << first.out << first.err;
    EXPECT_NE(first.err.find("logo.gif was not renamed back to Logo.GIF: that name is taken"),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find(", 1 failure.\n"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("The run stays undoable: once the problems above are dealt with, "
                             "nimbrel --undo " + site.root + " again retries what is left"),
              std::string::npos)
        << first.err;

    ASSERT_EQ(::unlink((site.root + "/Images/Logo.GIF").c_str()), 0);
    const ProgramResult second = runNimbrel({"--undo", "--yes", site.root});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_NE(second.out.find(": 1 entry renamed back, 0 pages restored, 0 failures."),
              std::string::npos)
        << second.out;
    EXPECT_EQ(treeSnapshot(site.root), before);
    // Done now: a third undo has nothing of this run left to do.
    EXPECT_NE(runNimbrel({"--undo", site.root}).err.find("nothing to undo"), std::string::npos);
}

// A site run, an undo or a rename of the command line on a folder another run holds (here
// the test) is refused at once, with the folder and the running command; nothing changes.
TEST(SiteCommandLine, ASecondRunOnTheFolderIsRefused)
{
    SiteFolder site;
    ASSERT_EQ(runNimbrel({"--site", "--yes", site.root}).status, 0);
    const auto after = treeSnapshot(site.root);
    const journal::FolderLock running(site.root + "/docs", "Make Site Case Safe");
    ASSERT_FALSE(running.refused());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--site", site.root}, {"--undo", site.root},
          {site.root + "/docs/index.html"}}) {
        const ProgramResult refused = runNimbrel(args);
        EXPECT_EQ(refused.status, 1) << args[0];
        // The command line's messages go to the terminal's output, site mode's to errors.
        EXPECT_NE((refused.out + refused.err).find("Nimbrel is running \"Make Site Case Safe\" on " + site.root
                                   + "/docs"),
                  std::string::npos)
            << refused.out << refused.err;
        EXPECT_EQ(treeSnapshot(site.root), after);
    }
}

// A chain of folders deeper than a path can name: whatever the run did is undone, and the
// tree is as it was.
TEST(SiteCommandLine, AFolderChainDeeperThanAPathCanName)
{
    TempDir dir;
    const std::string root = dir.createDir("Site");
    dir.createFile("Site/Index.HTML", "<a href=\"FOLDER-LEVEL-00-x/PAGE.HTML\">deep</a>");
    int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 24; ++level) {
        char name[32];
        std::snprintf(name, sizeof name, "FOLDER-LEVEL-%02d-", level);
        const std::string folder = name + std::string(200, 'X');
        ASSERT_EQ(::mkdirat(at, folder.c_str(), 0755), 0);
        const int page = ::openat(at, "PAGE.HTML", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(page, 0);
        ASSERT_EQ(::write(page, "<a href=\"Index.HTML\">up</a>", 27), 27);
        ::close(page);
        const int next = ::openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
        ASSERT_GE(at, 0);
    }
    ::close(at);
    const auto before = entryStates(root);
    std::size_t deepest = 0;
    for (const auto& [path, state] : before)
        deepest = std::max(deepest, path.size());
    ASSERT_GT(deepest, std::size_t(PATH_MAX));

    // The walk cannot list the folders deeper than a path can name: without
    // --skip-unreadable nothing would change.
    const ProgramResult stopped = runNimbrel({"--site", "--yes", root});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find("nothing was changed: 1 page or folder was not read"),
              std::string::npos) << stopped.err;
    EXPECT_EQ(entryStates(root), before);
    const ProgramResult run = runNimbrel({"--site", "--yes", "--skip-unreadable", root});
    EXPECT_NE(entryStates(root), before) << run.out << run.err;
    EXPECT_NE(run.err.find("may now link old names"), std::string::npos) << run.err;
    const ProgramResult undo = runNimbrel({"--undo", "--yes", root});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(entryStates(root), before) << run.err;
    removeEverythingBelow(root);
}

TEST(SiteCommandLine, OnAnExfatVolume)
{
    ExfatVolume& volume = ExfatVolume::shared();
    if (!volume.mounted())
        GTEST_SKIP() << "no exFAT volume: " << volume.reason();
    const ProgramResult root = runNimbrel({"--site", volume.root()});
    EXPECT_EQ(root.status, 1);
    EXPECT_NE(root.err.find("is the root of a drive"), std::string::npos) << root.err;

    TempDir dir(volume.root());
    const std::string site = dir.createDir("Site");
    createMixedCaseSite(site);
    const auto before = treeSnapshot(site);
    const ProgramResult run = runNimbrel({"--site", "--yes", site});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto after = treeSnapshot(site);
    EXPECT_TRUE(allNamesLower(after));
    EXPECT_EQ(after.size(), before.size());
    std::stringstream page;
    {
        // Closed before the undo: FUSE keeps a file replaced while open as a hidden entry.
        std::ifstream in(site + "/index.html");
        page << in.rdbuf();
    }
    EXPECT_NE(page.str().find("<a href=\"docs/guide/chapter%201.htm\">"), std::string::npos)
        << page.str();
    const ProgramResult undo = runNimbrel({"--undo", "--yes", site});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(treeSnapshot(site), before);
}

}  // namespace
}  // namespace nimbrel::test
