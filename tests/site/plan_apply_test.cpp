// Planning and applying site mode over small fixture sites: each reference kind, the
// escapes and parts of an address that must survive, clashes, pages that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
#include <optional>

#include <cstdlib>

#include "engine/case_rules.h"
#include "journal/rename_run.h"
#include "site/apply.h"
#include "site/page_io.h"
#include "site/plan.h"
#include "site/report.h"
#include "site/site_program.h"
#include "support/killed_child.h"
#include "support/temp_dir.h"

namespace nimbrel::site {
namespace {

using test::TempDir;

// The files every reference-kind case links to.
void createTargets(TempDir& dir)
{
    dir.createFile("Site/Docs/Intro.HTML", "intro");
    dir.createFile("Site/Docs/Other.CSS", "p {}");
    dir.createFile("Site/Images/Logo.GIF", "gif");
    dir.createFile("Site/Images/Big Photo.JPG", "jpg");
    dir.createFile("Site/Images/Map.SVG", "<svg/>");
    dir.createFile("Site/Media/Clip.MP4", "mp4");
    dir.createFile("Site/Caf\xC3\xA9.HTML", "utf-8 name");
    dir.createFile("Site/Classes/Main.CLASS", "class");
    dir.createFile("Site/Classes/Lib.JAR", "jar");
    dir.createFile("Site/Classes/Extra.JAR", "jar");
    dir.createFile("Site/.Hidden/Upper.GIF", "hidden");
}

struct SiteRun {
    Plan plan;
    ApplyResult result;
};

SiteRun planAndApply(const std::string& root)
{
    SiteRun run;
    run.plan = makePlan(root);
    run.result = applyPlan(run.plan);
    return run;
}

std::string allLines(const Plan& plan)
{
    std::string text;
    for (const std::string& line : planLines(plan))
        text += line + '\n';
    return text;
}

TEST(SitePlanApply, EveryReferenceKindOfAPage)
{
    struct Case {
        const char* page;  // below Site/, a lower-case name so that it keeps its path
        std::string before;
        std::string after;
    } cases[] = {
        {"index.html", "<a href=\"Docs/Intro.HTML\">Docs/Intro.HTML</a>",
         "<a href=\"docs/intro.html\">Docs/Intro.HTML</a>"},
        {"index.html", "<a href='DOCS/intro.html'>", "<a href='docs/intro.html'>"},
        {"index.html", "<img src=/Images/Logo.GIF>", "<img src=/images/logo.gif>"},
        // A segment that a dot segment removes is never asked for: it stays as written.
        {"index.html", "<img src=\"./Images/../Images/Logo.GIF\">",
         "<img src=\"./Images/../images/logo.gif\">"},
        {"index.html", "<img src=\"Images/Big%20Photo.JPG\">", "<img src=\"images/big%20photo.jpg\">"},
        {"index.html", "<a href=\"Docs/Intro.HTML?A=1&amp;B=2#Part-One\">",
         "<a href=\"docs/intro.html?A=1&amp;B=2#Part-One\">"},
        {"index.html", "<a title=\"&Eacute;t&eacute;\" href=\"Docs/Intro.HTML\">",
         "<a title=\"&Eacute;t&eacute;\" href=\"docs/intro.html\">"},
        {"index.html", "<a href=\"Docs/\">", "<a href=\"docs/\">"},
        {"index.html", "<a href=\"Docs\">", "<a href=\"docs\">"},
        {"index.html", "<img srcset=\"Images/Logo.GIF 1x, Images/Big%20Photo.JPG 2x\">",
         "<img srcset=\"images/logo.gif 1x, images/big%20photo.jpg 2x\">"},
        {"index.html", "<base href=\"Docs/\"><a href=\"Intro.HTML\">",
         "<base href=\"docs/\"><a href=\"intro.html\">"},
        {"index.html", "<form action=\"Docs/Intro.HTML\"><button formaction=\"Docs/Intro.HTML\">",
         "<form action=\"docs/intro.html\"><button formaction=\"docs/intro.html\">"},
        {"index.html", "<body background=\"Images/Logo.GIF\"><video poster=\"Images/Logo.GIF\">",
         "<body background=\"images/logo.gif\"><video poster=\"images/logo.gif\">"},
        {"index.html", "<object data=\"Media/Clip.MP4\"></object><blockquote cite=\"Docs/Intro.HTML\">",
         "<object data=\"media/clip.mp4\"></object><blockquote cite=\"docs/intro.html\">"},
        {"index.html", "<img longdesc=\"Docs/Intro.HTML\" usemap=\"#Map\">",
         "<img longdesc=\"docs/intro.html\" usemap=\"#Map\">"},
        {"index.html", "<meta http-equiv=\"refresh\" content=\"0; URL=Docs/Intro.HTML\">",
         "<meta http-equiv=\"refresh\" content=\"0; URL=docs/intro.html\">"},
        {"index.html", "<div style=\"background: url(Images/Logo.GIF)\">",
         "<div style=\"background: url(images/logo.gif)\">"},
        {"index.html", "<style>@import \"Docs/Other.CSS\"; p { background: url('Images/Logo.GIF') }</style>",
         "<style>@import \"docs/other.css\"; p { background: url('images/logo.gif') }</style>"},
        {"index.html", "<a href=\"Caf%C3%A9.html\">", "<a href=\"caf%C3%A9.html\">"},
        {"index.html", "<a href=\"Caf&eacute;.html\">", "<a href=\"caf&eacute;.html\">"},
        // Written on Windows: a backslash is read as '/', and kept.
        {"index.html", "<img src=\"Images\\Logo.GIF\"><a href=\".\\Docs\\Intro.HTML#Top\">",
         "<img src=\"images\\logo.gif\"><a href=\".\\docs\\intro.html#Top\">"},
        // Content for other user agents is read as markup.
        {"index.html",
         "<frameset><frame src=\"Docs/Intro.HTML\"></frameset>"
         "<noframes><p><a href=\"Docs/Intro.HTML\">Contents</a></noframes>",
         "<frameset><frame src=\"docs/intro.html\"></frameset>"
         "<noframes><p><a href=\"docs/intro.html\">Contents</a></noframes>"},
        {"index.html",
         "<noscript><img src=\"Images/Logo.GIF\"></noscript><noembed><a href=Docs/Intro.HTML>"
         "</noembed>",
         "<noscript><img src=\"images/logo.gif\"></noscript><noembed><a href=docs/intro.html>"
         "</noembed>"},
        {"index.html",
         "<style>p { background: image-set(\"Images/Logo.GIF\" 1x, url(Images/Logo.GIF) 2x);"
         " background: -webkit-image-set('Images/Logo.GIF' 1x type(\"Image/GIF\")) }</style>",
         "<style>p { background: image-set(\"images/logo.gif\" 1x, url(images/logo.gif) 2x);"
         " background: -webkit-image-set('images/logo.gif' 1x type(\"Image/GIF\")) }</style>"},
        {"index.html",
         "<applet codebase=\"Classes/\" code=\"Main.CLASS\" archive=\"Lib.JAR, Extra.JAR\">"
         "<object codebase=\"Classes\" classid=\"Main.CLASS\" archive=\"Lib.JAR Extra.JAR\">"
         "<object classid=\"clsid:D27CDB6E-AE6D\">",
         "<applet codebase=\"classes/\" code=\"main.class\" archive=\"lib.jar, extra.jar\">"
         "<object codebase=\"classes\" classid=\"main.class\" archive=\"lib.jar extra.jar\">"
         "<object classid=\"clsid:D27CDB6E-AE6D\">"},
        {"index.html", "<link rel=preload as=image imagesrcset=\"Images/Logo.GIF 1x\">",
         "<link rel=preload as=image imagesrcset=\"images/logo.gif 1x\">"},
        // Resolved as a browser builds the address.
        {"index.html", "<a href=\"Nope/../Docs/Intro.HTML\"><img srcset=\"Nope/../Images/Logo.GIF 2x\">",
         "<a href=\"Nope/../docs/intro.html\"><img srcset=\"Nope/../images/logo.gif 2x\">"},
        {"index.html", "<a href=\"Docs/Intro.HTML/Images/../..\">",
         "<a href=\"docs/Intro.HTML/Images/../..\">"},
        {"index.html", "<base href=\"Docs/\"><a href=\"../Nope/%2e%2E/Images/Logo.GIF\">",
         "<base href=\"docs/\"><a href=\"../Nope/%2e%2E/images/logo.gif\">"},
        {"index.html", "<template><base href=\"Docs/\"></template><a href=\"Images/Logo.GIF\">",
         "<template><base href=\"docs/\"></template><a href=\"images/logo.gif\">"},
        {"index.html", "<base href=\"Docs/..\"><a href=\"Images/Logo.GIF\">",
         "<base href=\"Docs/..\"><a href=\"images/logo.gif\">"},
        {"index.html", "<base href=\"Docs/Missing.HTML\"><a href=\"Intro.HTML\">",
         "<base href=\"docs/Missing.HTML\"><a href=\"intro.html\">"},
        {"index.html", "<style>@import \"Docs/Oth\ter.CSS\";</style><a href=\"Docs/In\ntro.HTML\">",
         "<style>@import \"docs/oth\ter.css\";</style><a href=\"docs/in\ntro.html\">"},
        {"index.html", "<a href=\".HIDDEN/upper.gif\">", "<a href=\".Hidden/Upper.GIF\">"},
        // Never touched: external addresses, other schemes, empty paths, text.
        {"index.html",
         "<a href=\"HTTP://Example.COM/Docs/Intro.HTML\"><a href=\"//Host/Docs/Intro.HTML\">"
         "<a href=\"mailto:Docs@Example.COM\"><a href=\"javascript:Go('Docs')\">"
         "<img src=\"data:image/gif;base64,R0lGOD\"><a href=\"#Top\"><a href=\"?Q=1\">",
         ""},
        {"index.html", "<a href=\"Missing.HTML\">", ""},
        {"style/main.css",
         "a { background: url(../Images/Logo.GIF) } b { background: url( \"../Images/Logo.GIF\" ) }\n"
         "/* url(../Images/Logo.GIF) */ @import '../Docs/Other.CSS'; @import url(../Docs/Other.CSS);",
         "a { background: url(../images/logo.gif) } b { background: url( \"../images/logo.gif\" ) }\n"
         "/* url(../Images/Logo.GIF) */ @import '../docs/other.css'; @import url(../docs/other.css);"},
        {"images/map.svg",
         "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image xlink:href=\"Logo.GIF\"/>"
         "<a href=\"../Docs/Intro.HTML\"/></svg>",
         "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image xlink:href=\"logo.gif\"/>"
         "<a href=\"../docs/intro.html\"/></svg>"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        createTargets(dir);
        const std::string page = std::string(c.page);
        // The page lives where its final name says, but in the folders' old spelling.
        const std::string oldPage = page == "style/main.css"   ? "Style/main.css"
                                    : page == "images/map.svg" ? "Images/map.svg"
                                                               : page;
        dir.createFile("Site/" + oldPage, c.before);
        const SiteRun run = planAndApply(dir.path("Site"));
        const std::string expected = c.after.empty() ? c.before : c.after;
        EXPECT_EQ(dir.read("Site/" + page), expected) << c.before << "\n" << allLines(run.plan);
        EXPECT_TRUE(run.result.failures.empty()) << c.before;
        for (const std::string& name : dir.names("Site")) {
            if (name[0] != '.') {  // hidden entries are never renamed
                EXPECT_EQ(name, LowerName(name)) << c.before;
            }
        }
    }
}

TEST(SitePlanApply, APageInWindows1252KeepsItsEncoding)
{
    TempDir dir;
    createTargets(dir);
    const std::string before =
        "<html><head><meta charset=\"windows-1252\"></head><body>\xC9t\xE9 "
        "<a href=\"Caf\xE9.HTML\">Caf\xE9</a> <a href=\"Docs/Intro.HTML\">x</a></body></html>";
    dir.createFile("Site/index.html", before);
    planAndApply(dir.path("Site"));
    EXPECT_EQ(dir.read("Site/index.html"),
              "<html><head><meta charset=\"windows-1252\"></head><body>\xC9t\xE9 "
              "<a href=\"caf\xE9.html\">Caf\xE9</a> <a href=\"docs/intro.html\">x</a></body></html>");
}

TEST(SitePlanApply, ANameThatIsNotValidUtf8)
{
    TempDir dir;
    dir.createFile("Site/CAF\xC9.HTML", "latin-1 name");
    dir.createFile("Site/index.html", "<a href=\"CAF%C9.HTML\">");
    const SiteRun run = planAndApply(dir.path("Site"));
    EXPECT_EQ(dir.names("Site"), (std::vector<std::string>{"caf\xC9.html", "index.html"}));
    EXPECT_EQ(dir.read("Site/index.html"), "<a href=\"caf%C9.html\">");
    EXPECT_TRUE(run.result.failures.empty());
}

TEST(SitePlanApply, AClashIsLeftAloneAndTheRestIsDone)
{
    TempDir dir;
    dir.createFile("Site/Clash.html", "upper");
    dir.createFile("Site/clash.html", "lower");
    dir.createFile("Site/Images/Logo.GIF", "in the upper folder");
    dir.createFile("Site/images/Icon.GIF", "in the lower folder");
    dir.createFile("Site/Page.HTML", "");
    const std::string page =
        "<a href=\"Clash.html\"><a href=\"CLASH.HTML\"><img src=\"Images/Logo.GIF\">"
        "<img src=\"images/Icon.GIF\"><a href=\"PAGE.html\">";
    dir.createFile("Site/index.html", page);
    const SiteRun run = planAndApply(dir.path("Site"));
    ASSERT_EQ(run.plan.clashes.size(), 2u);
    EXPECT_EQ(run.plan.clashes[0].paths, (std::vector<std::string>{"Clash.html", "clash.html"}));
    EXPECT_EQ(run.plan.clashes[1].paths, (std::vector<std::string>{"Images", "images"}));
    EXPECT_EQ(dir.names("Site"), (std::vector<std::string>{"Clash.html", "Images", "clash.html",
                                                           "images", "index.html", "page.html"}));
    // Inside a clashing folder names are still lowered, and links to them mended.
    EXPECT_EQ(dir.names("Site/Images"), std::vector<std::string>{"logo.gif"});
    EXPECT_EQ(dir.read("Site/index.html"),
              "<a href=\"Clash.html\"><a href=\"CLASH.HTML\"><img src=\"Images/logo.gif\">"
              "<img src=\"images/icon.gif\"><a href=\"page.html\">");
    EXPECT_FALSE(runComplete(run.plan, run.result));
}

TEST(SitePlanApply, PlanListsBrokenReferencesAndScriptsThatNameRenamedEntries)
{
    TempDir dir;
    dir.createFile("Site/Images/Logo.GIF");
    dir.createFile("Site/js/App.JS", "load('Images/Logo.GIF'); load('images/logo.gif'); BigLogo.GIF");
    dir.createFile("Site/index.html",
                   "<a href=\"Missing.HTML\"><script>show(\"LOGO.gif\")</script>");
    const Plan plan = makePlan(dir.path("Site"));
    ASSERT_EQ(plan.broken.size(), 1u);
    EXPECT_EQ(plan.broken[0].page, "index.html");
    EXPECT_EQ(plan.broken[0].reference, "Missing.HTML");
    ASSERT_EQ(plan.scripts.size(), 2u);
    EXPECT_EQ(plan.scripts[0].path, "index.html");
    EXPECT_TRUE(plan.scripts[0].inlineScript);
    EXPECT_EQ(plan.scripts[0].names, std::vector<std::string>{"LOGO.gif"});
    EXPECT_EQ(plan.scripts[1].path, "js/App.JS");
    EXPECT_EQ(plan.scripts[1].names, (std::vector<std::string>{"Images", "Logo.GIF"}));
    // Renames go children before their folders.
    std::vector<std::string> renames;
    for (const PlannedRename& r : plan.renames)
        renames.push_back(r.from + " -> " + r.to);
    EXPECT_EQ(renames, (std::vector<std::string>{"Images/Logo.GIF -> images/logo.gif",
                                                 "Images -> images", "js/App.JS -> js/app.js"}));
}

TEST(SitePlanApply, ThePlanDoesNotDependOnTheNumberOfThreads)
{
    TempDir dir;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        dir.createFile("Site/F" + n + "/Page" + n + ".HTML",
                       "<a href=\"../F" + std::to_string((i + 1) % 40) + "/PAGE" +
                           std::to_string((i + 1) % 40) + ".html\"><a href=\"Gone" + n + "\">");
    }
    PlanOptions one, many;
    one.threads = 1;
    many.threads = 4;
    EXPECT_EQ(allLines(makePlan(dir.path("Site"), one)), allLines(makePlan(dir.path("Site"), many)));
}

// A page that cannot be written is reported and left as it was; the rest is done.
TEST(SitePlanApply, APageThatCannotBeWritten)
{
    TempDir dir;
    dir.createFile("Site/Docs/Intro.HTML");
    dir.createFile("Site/readonly.html", "<a href=\"Docs/Intro.HTML\">");
    dir.createFile("Site/immutable.html", "<a href=\"Docs/Intro.HTML\">");
    dir.createFile("Site/index.html", "<a href=\"Docs/Intro.HTML\">");
    ASSERT_EQ(::chmod(dir.path("Site/readonly.html").c_str(), 0444), 0);
    const bool immutable =
        std::system(("chattr +i '" + dir.path("Site/immutable.html") + "' 2>/dev/null").c_str()) == 0;
    const SiteRun run = planAndApply(dir.path("Site"));
    if (immutable)
        std::system(("chattr -i '" + dir.path("Site/immutable.html") + "'").c_str());
    EXPECT_EQ(dir.read("Site/index.html"), "<a href=\"docs/intro.html\">");
    EXPECT_EQ(dir.read("Site/readonly.html"), "<a href=\"Docs/Intro.HTML\">");
    EXPECT_EQ(dir.names("Site"), (std::vector<std::string>{"docs", "immutable.html", "index.html",
                                                           "readonly.html"}));
    std::vector<std::string> failed;
    for (const ApplyFailure& f : run.result.failures)
        failed.push_back(f.path);
    if (immutable) {
        EXPECT_EQ(dir.read("Site/immutable.html"), "<a href=\"Docs/Intro.HTML\">");
        EXPECT_EQ(failed, (std::vector<std::string>{"immutable.html", "readonly.html"}));
    } else {
        EXPECT_EQ(failed, std::vector<std::string>{"readonly.html"});
    }
    EXPECT_EQ(run.result.pagesRewritten, immutable ? 1u : 2u);
    if (!immutable)
        GTEST_SKIP() << "chattr +i is not available here: the immutable page was not tried";
}

// Cancelled after some changes, the run undoes what it did: the tree is as before.
TEST(SitePlanApply, CancelledRunIsUndone)
{
    for (std::size_t cancelAfter : {1u, 3u, 5u}) {
        TempDir dir;
        dir.createFile("Site/Docs/Intro.HTML", "<a href=\"../Index.HTML\">");
        dir.createFile("Site/Index.HTML", "<a href=\"Docs/Intro.HTML\">");
        dir.createFile("Site/Images/Logo.GIF", "gif");
        const auto before = test::treeSnapshot(dir.path("Site"));
        const Plan plan = makePlan(dir.path("Site"));
        std::size_t changes = 0;
        ApplyOptions options;
        options.progress = [&](const ApplyStatus& status) { changes = status.changes; };
        options.cancelled = [&] { return changes >= cancelAfter; };
        const ApplyResult result = applyPlan(plan, options);
        EXPECT_TRUE(result.cancelled) << cancelAfter;
        EXPECT_TRUE(result.undo.ok()) << cancelAfter;
        EXPECT_EQ(test::treeSnapshot(dir.path("Site")), before) << cancelAfter;
    }
}

// A rewritten page's old file is kept by the journal as it is, not copied: the state
// folder holds the very file, and undo gives its bytes back.
TEST(SitePlanApply, ReplacedPagesAreKeptByTheJournalAsTheirOwnFiles)
{
    TempDir dir;
    dir.createFile("Site/Docs/Intro.HTML", "intro");
    dir.createFile("Site/index.html", "<a href=\"Docs/Intro.HTML\">");
    struct stat before {};
    ASSERT_EQ(::stat(dir.path("Site/index.html").c_str(), &before), 0);
    const auto original = test::treeSnapshot(dir.path("Site"));
    const ApplyResult result = applyPlan(makePlan(dir.path("Site")));
    ASSERT_TRUE(result.failures.empty());
    ASSERT_EQ(result.pagesRewritten, 1u);
    const auto run = journal::lastRun(dir.path("Site"));
    ASSERT_TRUE(run);
    struct stat kept {};
    ASSERT_EQ(::stat((journal::stateFolder() + "/" + run->id + ".pages/0").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino);
    EXPECT_TRUE(journal::undoRun(*run).ok());
    EXPECT_EQ(test::treeSnapshot(dir.path("Site")), original);
}

// An entry the run renamed and something else replaced since (an editor that saves through
// a new file) is not the run's to rename back: undo leaves it alone and names it.
TEST(SitePlanApply, AnEntryReplacedSinceTheRunIsLeftAloneAndNamed)
{
    TempDir dir;
    dir.createFile("Site/Docs/Intro.HTML", "intro");
    dir.createFile("Site/Logo.GIF", "ours");
    const std::string root = dir.path("Site");
    ASSERT_TRUE(applyPlan(makePlan(root)).failures.empty());
    dir.createFile("Site/made", "theirs");
    ASSERT_EQ(::rename(dir.path("Site/made").c_str(), dir.path("Site/logo.gif").c_str()), 0);

    const journal::UndoResult undone = journal::undoRun(*journal::lastRun(root));
    ASSERT_EQ(undone.problems.size(), 1u) << testing::PrintToString(undone.problems);
    EXPECT_EQ(undone.problems[0],
              root + "/logo.gif is not the entry that was renamed; it was left as it is");
    EXPECT_EQ(dir.read("Site/logo.gif"), "theirs");
    EXPECT_EQ(dir.read("Site/Docs/Intro.HTML"), "intro");
}

// Killed just before, at and just after the end of a batch of renames, and in the middle
// of the second, which is short: its intents reach the disk only by the batch's own flush.
// Undo gives every name back.
TEST(SitePlanApply, KilledAroundABatchBoundaryThenUndone)
{
    constexpr std::size_t kBatch = journal::RenameRun::kBatch;
    TempDir dir;
    const std::string root = dir.createDir("Site");
    for (std::size_t i = 0; i < kBatch + 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Site/FILE-%05u.TXT", static_cast<unsigned>(i));
        dir.createFile(name);
    }
    const auto before = test::entryStates(root);
    // One kill after another on the same tree, each undone before the next.
    for (const std::size_t killAfter : {kBatch - 1, kBatch, kBatch + 1, kBatch + 10}) {
        const int status = test::runKilledAfter(killAfter, true, [&](const auto&) {
            applyPlan(makePlan(root));
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << killAfter;
        const auto run = journal::lastRun(root);
        ASSERT_TRUE(run) << killAfter;
        const journal::UndoResult undone = journal::undoRun(*run);
        EXPECT_TRUE(undone.ok()) << killAfter << testing::PrintToString(undone.problems);
        EXPECT_EQ(undone.renamesReverted, killAfter);
        ASSERT_EQ(test::entryStates(root), before) << killAfter;
    }
}

// A rewritten page keeps its mode, also one the umask would not give a new file.
TEST(SitePlanApply, ARewrittenPageKeepsItsMode)
{
    for (const unsigned mode : {0600u, 0640u, 0644u, 0666u, 0755u, 0777u}) {
        TempDir dir;
        dir.createFile("Site/Docs/Intro.HTML");
        const std::string page = dir.createFile("Site/index.html", "<a href=\"Docs/Intro.HTML\">");
        ASSERT_EQ(::chmod(page.c_str(), mode), 0);
        const ApplyResult result = applyPlan(makePlan(dir.path("Site")));
        EXPECT_EQ(result.pagesRewritten, 1u);
        EXPECT_EQ(dir.read("Site/index.html"), "<a href=\"docs/intro.html\">");
        struct stat st {};
        ASSERT_EQ(::stat(page.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
}

// A page changed between planning and applying is left as it now is; the rest is done.
TEST(SitePlanApply, APageChangedAfterThePlanIsLeftAlone)
{
    TempDir dir;
    dir.createFile("Site/Docs/Intro.HTML");
    dir.createFile("Site/index.html", "<a href=\"Docs/Intro.HTML\">");
    dir.createFile("Site/other.html", "<a href=\"Docs/Intro.HTML\">");
    const Plan plan = makePlan(dir.path("Site"));
    dir.createFile("Site/other.html", "<a href=\"Docs/Intro.HTML\"> edited meanwhile");
    const ApplyResult result = applyPlan(plan);
    EXPECT_EQ(dir.read("Site/other.html"), "<a href=\"Docs/Intro.HTML\"> edited meanwhile");
    EXPECT_EQ(dir.read("Site/index.html"), "<a href=\"docs/intro.html\">");
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].path, "other.html");
}

// Undo as root gives pages owned by another user back as they were: owner, group, mode
// and time, whether the journal kept each page's own file (a link) or its bytes (the state
// folder on another volume).
TEST(SitePlanApply, UndoAsRootKeepsTheOwnerModeAndTimeOfPages)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the pages another owner";
    for (const bool stateApart : {false, true}) {
        std::optional<TempDir> state;
        std::optional<std::string> savedState;
        if (stateApart) {
            struct stat shm {}, tmp {};
            if (::stat("/dev/shm", &shm) != 0 || ::stat(TempDir().path().c_str(), &tmp) != 0
                || shm.st_dev == tmp.st_dev)
                continue;
            state.emplace("/dev/shm");
            savedState = std::getenv("XDG_STATE_HOME");
            setenv("XDG_STATE_HOME", state->path().c_str(), 1);
        }
        TempDir dir;
        const std::string root = dir.createDir("Site");
        test::createMixedCaseSite(root);
        for (const auto& [path, what] : test::entryStates(root)) {
            const std::string full = root + "/" + path;
            struct stat st {};
            if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            ASSERT_EQ(::chown(full.c_str(), 12345, 23456), 0);
            ASSERT_EQ(::chmod(full.c_str(), 0640), 0);
            const struct timespec old[2] = {{1000000000, 5}, {1000000000, 123456789}};
            ASSERT_EQ(::utimensat(AT_FDCWD, full.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
        }
        const auto before = test::entryStates(root);
        const SiteRun run = planAndApply(root);
        EXPECT_GT(run.result.pagesRewritten, 0u);
        const journal::UndoResult undone = journal::undoRun(*journal::lastRun(root));
        EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
        EXPECT_EQ(undone.pagesRestored, run.result.pagesRewritten);
        EXPECT_EQ(test::entryStates(root), before) << (stateApart ? "copied" : "linked");
        if (savedState)
            setenv("XDG_STATE_HOME", savedState->c_str(), 1);
    }
}

// A FIFO named like a page would block the run at its open: it is listed as skipped, and
// the rest is done. The page reader refuses one too, without waiting.
TEST(SitePlanApply, AFifoNamedLikeAPageIsNeverOpened)
{
    TempDir dir;
    dir.createFile("Site/Docs/Intro.HTML");
    dir.createFile("Site/index.html", "<a href=\"Docs/Intro.HTML\">");
    ASSERT_EQ(::mkfifo(dir.path("Site/Pipe.HTML").c_str(), 0600), 0);
    std::string bytes;
    PageStamp stamp;
    EXPECT_TRUE(readPage(dir.path("Site/Pipe.HTML"), bytes, stamp));
    const SiteRun run = planAndApply(dir.path("Site"));
    ASSERT_EQ(run.plan.problems.size(), 1u);
    EXPECT_EQ(run.plan.problems[0].path, "Pipe.HTML");
    EXPECT_NE(run.plan.problems[0].reason.find("not a regular file"), std::string::npos);
    EXPECT_EQ(dir.read("Site/index.html"), "<a href=\"docs/intro.html\">");
    EXPECT_EQ(dir.names("Site"), (std::vector<std::string>{"docs", "index.html", "pipe.html"}));
}


// Under a hard limit of 300 open files (the run cannot raise it), the pages are written in
// batches that fit: every page is rewritten, none fails with "Too many open files".
// The same with the new files made while the plan is made: under a limit of 1,200 some
// pages are made ahead and the rest kept for applying; under 300, none is made ahead.
TEST(SitePlanApply, ALowOpenFileLimitStillRewritesEveryPage)
{
    for (const rlim_t files : {300, 1200}) {
        for (const bool ahead : {false, true}) {
            TempDir dir;
            const std::string root = dir.createDir("Site");
            for (int i = 0; i < 600; ++i)
                dir.createFile("Site/Page" + std::to_string(i) + ".HTML",
                               "<a href=\"Page" + std::to_string(i) + ".HTML\">me</a>");
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const struct rlimit limit {files, files};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    ::_exit(2);
                PlanOptions options;
                if (ahead)
                    options.makeAhead = makePagesAhead();
                const Plan plan = makePlan(root, options);
                const ApplyResult result = applyPlan(plan);
                ::_exit(result.failures.empty() && result.pagesRewritten == 600 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << files << (ahead ? " ahead" : "");
            EXPECT_EQ(dir.read("Site/page599.html"), "<a href=\"page599.html\">me</a>");
        }
    }
}

// Pages whose new files were made while the plan was made, and what may happen to them
// before the plan is applied. Where the journal cannot keep the page's own file (its state
// folder on another volume), the page is read again for its bytes, which must be the ones
// the new file was made from.
TEST(SitePlanApply, PagesMadeAheadAreCheckedAgainWhenApplied)
{
    struct Case {
        const char* what;
        std::function<void(TempDir&)> meanwhile;
        bool rewritten;
        unsigned mode;
    };
    const std::string page = "<a href=\"Docs/Intro.HTML\">";
    const std::vector<Case> cases = {
        {"nothing", [](TempDir&) {}, true, 0644},
        {"edited", [](TempDir& dir) { dir.createFile("Site/index.html", "<a href=\"X\">"); },
         false, 0644},
        // The same size and time, other bytes: only the bytes can tell.
        {"edited in place, time put back",
         [](TempDir& dir) {
             const std::string path = dir.path("Site/index.html");
             struct stat st {};
             ::stat(path.c_str(), &st);
             const int fd = ::open(path.c_str(), O_WRONLY);
             ::pwrite(fd, "A", 1, 10);
             ::close(fd);
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, path.c_str(), times, 0);
         },
         false, 0644},
        {"mode changed", [](TempDir& dir) { ::chmod(dir.path("Site/index.html").c_str(), 0600); },
         true, 0600},
    };
    struct stat shm {}, tmp {};
    const bool apartPossible = ::stat("/dev/shm", &shm) == 0 &&
                               ::stat(TempDir().path().c_str(), &tmp) == 0 &&
                               shm.st_dev != tmp.st_dev;
    for (const bool stateApart : {false, true}) {
        if (stateApart && !apartPossible)
            continue;
        std::optional<TempDir> state;
        const char* saved = std::getenv("XDG_STATE_HOME");
        const std::string savedState = saved ? saved : "";
        if (stateApart) {
            state.emplace("/dev/shm");
            setenv("XDG_STATE_HOME", state->path().c_str(), 1);
        }
        for (const Case& c : cases) {
            // Where the journal keeps the page's own file, an edit made in place that keeps
            // the page's size and time ends up in the kept file, and undo leaves the page
            // alone (see the journal's tests): bytes are compared only where they are read.
            if (!stateApart && std::string(c.what).find("in place") != std::string::npos)
                continue;
            const bool rewritten = c.rewritten;
            TempDir dir;
            dir.createFile("Site/Docs/Intro.HTML", "intro");
            dir.createFile("Site/index.html", page);
            PlanOptions options;
            options.makeAhead = makePagesAhead();
            const Plan plan = makePlan(dir.path("Site"), options);
            ASSERT_EQ(plan.pages.size(), 1u);
            ASSERT_TRUE(plan.pages[0].made) << c.what;
            EXPECT_FALSE(plan.pages[0].original) << c.what;
            c.meanwhile(dir);
            const std::string before = dir.read("Site/index.html");
            const ApplyResult result = applyPlan(plan);
            const std::string label = std::string(c.what) + (stateApart ? ", state apart" : "");
            EXPECT_EQ(result.pagesRewritten, rewritten ? 1u : 0u) << label;
            if (!rewritten) {
                ASSERT_EQ(result.failures.size(), 1u) << label;
                EXPECT_EQ(result.failures[0].reason,
                          "the page was changed after it was read; it is left as it is");
                EXPECT_EQ(dir.read("Site/index.html"), before) << label;
                continue;
            }
            EXPECT_TRUE(result.failures.empty()) << label;
            EXPECT_EQ(dir.read("Site/index.html"), "<a href=\"docs/intro.html\">") << label;
            struct stat st {};
            ASSERT_EQ(::stat(dir.path("Site/index.html").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode) << label;
            EXPECT_TRUE(journal::undoRun(*journal::lastRun(dir.path("Site"))).ok()) << label;
            EXPECT_EQ(dir.read("Site/index.html"), before) << label;
        }
        if (stateApart)
            setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    }
}

}  // namespace
}  // namespace nimbrel::site
