// The command line's safety: folders that are never a website's, the question before a
// run or a large undo (on a pseudo-terminal), --yes, and what is said without a terminal.
#include <gtest/gtest.h>

#include "site/site_program.h"
#include "support/temp_dir.h"

namespace nimbrel::test {
namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(SiteSafety, FoldersThatAreNeverAWebsite)
{
    TempDir dir;
    // Each folder holds a page, so that only the rule at hand refuses it.
    dir.createFile("Home/Index.HTML", "<a href=\"INDEX.HTML\">");
    dir.createFile("Above/Home/Index.HTML", "<a href=\"INDEX.HTML\">");
    dir.createFile("NoPages/Notes.TXT", "notes");
    dir.createFile("NoPages/.Hidden/Page.HTML", "a page where site mode never looks");
    const struct {
        const char* what;
        std::string folder;
        std::string home;
        bool refusedWithYes;
        const char* message;
    } cases[] = {
        {"home", dir.path("Home"), dir.path("Home"), true, "it is your home folder"},
        {"above home", dir.path("Above"), dir.path("Above/Home"), true, "it holds your home folder"},
        {"system", "/usr", dir.path("Home"), true, "it is one of the system's folders"},
        {"system, below", "/usr/share", dir.path("Home"), true, "one of the system's folders"},
        {"system, /var", "/var/lib", dir.path("Home"), true, "one of the system's folders"},
        {"holder", "/srv", dir.path("Home"), true, "not one website"},
        {"drive root", "/", dir.path("Home"), true, "is the root of a drive"},
        {"no pages", dir.path("NoPages"), dir.path("Home"), false, "holds no page"},
    };
    const auto before = treeSnapshot(dir.path());
    for (const auto& c : cases) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"--site"}, {"--site", "--dry-run"}, {"--site", "--yes"},
              {"--check"}}) {
            std::vector<std::string> args = options;
            args.push_back(c.folder);
            const ProgramResult run = runNimbrel(args, {"HOME=" + c.home});
            const bool refused = options.back() != "--yes" || c.refusedWithYes;
            if (options[0] == "--check" && !c.refusedWithYes)
                continue;  // a check changes nothing: a folder without pages is checked
            if (refused) {
                EXPECT_EQ(run.status, 1) << c.what << ' ' << options.back() << run.out << run.err;
                EXPECT_TRUE(contains(run.err, c.message)) << c.what << ' ' << run.err;
                EXPECT_EQ(run.out, "") << c.what;
            } else {
                EXPECT_EQ(run.status, 0) << c.what << run.out << run.err;
            }
        }
    }
    // Only the folder without pages, given --yes, was changed.
    auto after = treeSnapshot(dir.path());
    EXPECT_TRUE(after.count("NoPages/notes.txt"));
    EXPECT_TRUE(after.count("NoPages/.Hidden/Page.HTML"));
    after.erase("NoPages/notes.txt");
    after["NoPages/Notes.TXT"] = before.at("NoPages/Notes.TXT");
    EXPECT_EQ(after, before);
}

// A site whose run has changes to ask about.
struct Site {
    TempDir dir;
    std::string root = dir.createDir("Site");
    Site()
    {
        dir.createFile("Site/Index.HTML", "<a href=\"Docs/Intro.HTML\">i</a> <a href=\"Gone.html\">");
        dir.createFile("Site/Docs/Intro.HTML", "<a href=\"../INDEX.HTML\">h</a>");
    }
};

TEST(SiteSafety, AQuestionBeforeChanges)
{
    const struct {
        const char* what;
        bool terminal;
        std::vector<std::string> options;
        const char* typed;
        int status;
        bool changed;
        const char* said;  // part of what the terminal, or standard error, showed
    } cases[] = {
        {"terminal, yes", true, {"--site"}, "y\n", 0, true, "To undo this run: nimbrel --undo "},
        {"terminal, YES", true, {"--site"}, " YES \n", 0, true, "3 entries renamed"},
        {"terminal, no", true, {"--site"}, "n\n", 1, false, "Nothing was changed."},
        {"terminal, enter", true, {"--site"}, "\n", 1, false, "Nothing was changed."},
        {"terminal, other", true, {"--site"}, "sure\n", 1, false, "Nothing was changed."},
        {"terminal, end of input", true, {"--site"}, "\x04", 1, false, "Nothing was changed."},
        {"terminal, --yes", true, {"--site", "--yes"}, "", 0, true, "3 entries renamed"},
        {"terminal, -y", true, {"-y", "--site"}, "", 0, true, "3 entries renamed"},
        {"no terminal", false, {"--site"}, "", 1, false, "add --yes"},
        {"no terminal, --yes", false, {"--site", "--yes"}, "", 0, true, "3 entries renamed"},
    };
    for (const auto& c : cases) {
        Site site;
        const auto before = treeSnapshot(site.root);
        std::vector<std::string> args = c.options;
        args.push_back(site.root);
        const ProgramResult run =
            c.terminal ? runNimbrelInTerminal(args, c.typed) : runNimbrel(args);
        EXPECT_EQ(run.status, c.status) << c.what << run.out << run.err;
        EXPECT_EQ(treeSnapshot(site.root) != before, c.changed) << c.what;
        EXPECT_TRUE(contains(run.out + run.err, c.said)) << c.what << run.out << run.err;
        const bool asked = contains(run.out, "Apply these changes? [y/N]");
        EXPECT_EQ(asked, c.terminal && c.options.size() == 1) << c.what << run.out;
        if (asked) {
            // The question comes after the problems and the plan's summary.
            EXPECT_TRUE(contains(run.out, "broken  Gone.html: 1 reference, in Index.HTML"))
                << run.out;
            EXPECT_LT(run.out.find("Plan: 3 entries to rename"), run.out.find("Apply these"));
        }
        if (!c.terminal && !c.changed) {
            // Without a terminal the whole plan is shown.
            EXPECT_TRUE(contains(run.out, "rename  Docs/Intro.HTML -> docs/intro.html")) << run.out;
        }
    }
}

TEST(SiteSafety, ALargeUndoAsksFirst)
{
    Site site;
    site.dir.createFile("Site/A.HTML");
    site.dir.createFile("Site/B.HTML");
    site.dir.createFile("Site/C.HTML");
    const auto before = treeSnapshot(site.root);
    ASSERT_EQ(runNimbrel({"--site", "--yes", site.root}).status, 0);
    const auto after = treeSnapshot(site.root);

    const ProgramResult unasked = runNimbrel({"--undo", site.root});
    EXPECT_EQ(unasked.status, 1);
    EXPECT_TRUE(contains(unasked.out, "6 entries to rename back, 2 pages to restore"))
        << unasked.out;
    EXPECT_TRUE(contains(unasked.err, "Nothing was undone. To make the changes without a "
                                      "question, add --yes."))
        << unasked.err;
    const ProgramResult no = runNimbrelInTerminal({"--undo", site.root}, "n\n");
    EXPECT_EQ(no.status, 1) << no.out;
    EXPECT_EQ(treeSnapshot(site.root), after);

    const ProgramResult yes = runNimbrelInTerminal({"--undo", site.root}, "y\n");
    EXPECT_EQ(yes.status, 0) << yes.out;
    EXPECT_TRUE(contains(yes.out, "Apply these changes? [y/N]")) << yes.out;
    EXPECT_EQ(treeSnapshot(site.root), before);
}

TEST(SiteSafety, UndoInsideASiteNamesTheSiteFolder)
{
    Site site;
    ASSERT_EQ(runNimbrel({"--site", "--yes", site.root}).status, 0);
    const ProgramResult inside = runNimbrel({"--undo", site.root + "/docs"});
    EXPECT_EQ(inside.status, 1);
    EXPECT_TRUE(contains(inside.err, "nothing to undo in " + site.root + "/docs itself. It lies "
                                     "inside " + site.root + ", whose last run, \"Make Site "
                                     "Case Safe\" of "))
        << inside.err;
    EXPECT_TRUE(contains(inside.err, "To undo that run: nimbrel --undo " + site.root + ".\n"))
        << inside.err;
}

// From a terminal, a failure is printed on standard error after the program's name, and
// no box opens even where a display is named.
TEST(SiteSafety, MessagesOnATerminal)
{
    TempDir dir;
    const ProgramResult run = runNimbrelInTerminal(
        {dir.path("MISSING.TXT")}, "", {"DISPLAY=:99", "QT_QPA_PLATFORM=xcb"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(contains(run.out, "nimbrel: Error 2: No such file or directory")) << run.out;
    // The window program, which would try the display, was not started.
    EXPECT_FALSE(contains(run.out, "qt.qpa")) << run.out;
}

}  // namespace
}  // namespace nimbrel::test
