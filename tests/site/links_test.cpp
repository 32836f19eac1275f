// Symbolic links inside a site whose targets name renamed entries: planned, given their new
// targets by the run, given their old ones back by undo; links out of the site or to
// nothing are listed and left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "journal/journal.h"
#include "journal/journal_format.h"
#include "journal/storage.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "site/apply.h"
#include "site/machine_report.h"
#include "site/plan.h"
#include "site/report.h"
#include "site/site_program.h"
#include "support/killed_child.h"
#include "support/temp_dir.h"

namespace nimbrel::site {
namespace {

using test::TempDir;

// A site with a page in a renamed folder, a link to that folder, and a file beside the
// site's folder.
std::string createSite(TempDir& dir)
{
    dir.createFile("Site/index.html", "<a href=\"Pages/Release-2.HTML\">");
    dir.createFile("Site/Pages/Release-2.HTML", "release");
    dir.createFile("Site/Pages/Sub/Deep.HTML", "deep");
    dir.createFile("Outside.txt", "not in the site");
    EXPECT_EQ(::symlink("Pages", dir.path("Site/Current").c_str()), 0);
    return dir.path("Site");
}

std::string targetOf(const std::string& path)
{
    std::string target;
    readLinkAt(AT_FDCWD, path, target);
    return target;
}

struct LinkCase {
    std::string link;       // below Site/, as made
    std::string target;     // "@" stands for the site's folder (an absolute target)
    std::string newTarget;  // "": left as it is
    std::string finalLink;  // the link's path after the run
    std::string leftBecause;  // a part of the reason it is listed as left; "": not listed
};

std::string expand(const std::string& text, const std::string& root)
{
    return !text.empty() && text[0] == '@' ? root + text.substr(1) : text;
}

TEST(SiteLinks, TargetsFollowTheirEntriesAndUndoGivesThemBack)
{
    const LinkCase cases[] = {
        {"Latest.HTML", "Pages/Release-2.HTML", "pages/release-2.html", "latest.html", ""},
        {"Now", "Pages", "pages", "now", ""},
        {"Slashes", "./Pages//Sub/", "./pages//sub/", "slashes", ""},
        {"Pages/Up.HTML", "../Pages/Sub/Deep.HTML", "../pages/sub/deep.html", "pages/up.html", ""},
        // Out through the site's folder and back in: its own name is never renamed.
        {"Back", "../Site/Pages/Release-2.HTML", "../Site/pages/release-2.html", "back", ""},
        {"Absolute", "@/Pages/Sub", "@/pages/sub", "absolute", ""},
        // Through another link of the site, and ".." from where that link leads.
        {"Via", "Current/Release-2.HTML", "current/release-2.html", "via", ""},
        {"Dots", "Current/../index.html", "current/../index.html", "dots", ""},
        // Spelt as the case-ignoring server took it.
        {"Mixed", "PAGES/release-2.html", "pages/release-2.html", "mixed", ""},
        // Through the site and out again: the names inside it still change.
        {"Round", "Pages/../../Outside.txt", "pages/../../Outside.txt", "round", ""},
        {"Fine", "index.html", "", "fine", ""},
        {".Hidden", "Pages", "", ".Hidden", "hidden"},
        {".Quiet", "/usr", "", ".Quiet", ""},
        {"Out", "../Outside.txt", "", "out", "outside the site"},
        {"System", "/usr", "", "system", "outside the site"},
        {"Gone", "Pages/Release-3.HTML", "", "gone", "names nothing"},
        {"Empty", "index.html/", "", "empty", "names nothing"},
        {"Loop", "Loop/Page.html", "", "loop", "too many links"},
    };
    for (const LinkCase& c : cases) {
        TempDir dir;
        const std::string root = createSite(dir);
        const std::string target = expand(c.target, root);
        ASSERT_EQ(::symlink(target.c_str(), dir.path("Site/" + c.link).c_str()), 0) << c.link;
        const auto before = test::treeSnapshot(root);
        const bool workedBefore = ::access(dir.path("Site/" + c.link).c_str(), F_OK) == 0;

        const Plan plan = makePlan(root);
        const LinkRewrite* planned = nullptr;
        for (const LinkRewrite& link : plan.links)
            if (link.path == c.link)
                planned = &link;
        const LeftLink* left = nullptr;
        for (const LeftLink& link : plan.leftLinks)
            if (link.path == c.link)
                left = &link;
        EXPECT_EQ(planned ? planned->newTarget : "", expand(c.newTarget, root)) << c.link;
        EXPECT_EQ(left != nullptr, !c.leftBecause.empty()) << c.link;
        if (left) {
            EXPECT_NE(left->reason.find(c.leftBecause), std::string::npos) << left->reason;
        }

        const ApplyResult result = applyPlan(plan);
        EXPECT_TRUE(result.failures.empty()) << c.link << ": " << result.failures[0].reason;
        const std::string finalLink = dir.path("Site/" + c.finalLink);
        EXPECT_EQ(targetOf(finalLink), c.newTarget.empty() ? target : expand(c.newTarget, root))
            << c.link;
        // A link that worked before works after the run, and so does one given a new target.
        if ((workedBefore && c.link[0] != '.') || planned) {
            EXPECT_EQ(::access(finalLink.c_str(), F_OK), 0) << c.link;
        }

        const auto run = journal::lastRun(root);
        ASSERT_TRUE(run);
        const journal::UndoResult undone = journal::undoRun(*run);
        EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
        EXPECT_EQ(undone.linksRestored, planned ? 2u : 1u) << c.link;  // and Current
        EXPECT_EQ(test::treeSnapshot(root), before) << c.link;
    }
}

// A link changed between the plan and the run is left as it now is; undo leaves alone a
// link changed after the run.
TEST(SiteLinks, ALinkChangedMeanwhileIsLeftAlone)
{
    TempDir dir;
    const std::string root = createSite(dir);
    const Plan plan = makePlan(root);
    ASSERT_EQ(plan.links.size(), 1u);
    ASSERT_EQ(::unlink(dir.path("Site/Current").c_str()), 0);
    ASSERT_EQ(::symlink("index.html", dir.path("Site/Current").c_str()), 0);
    const ApplyResult result = applyPlan(plan);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].path, "Current");
    EXPECT_EQ(targetOf(dir.path("Site/current")), "index.html");

    TempDir again;
    const std::string site = createSite(again);
    ASSERT_EQ(::symlink("Pages/Release-2.HTML", again.path("Site/latest").c_str()), 0);
    applyPlan(makePlan(site));
    EXPECT_EQ(targetOf(again.path("Site/latest")), "pages/release-2.html");
    ASSERT_EQ(::unlink(again.path("Site/latest").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere", again.path("Site/latest").c_str()), 0);
    const journal::UndoResult undone = journal::undoRun(*journal::lastRun(site));
    ASSERT_EQ(undone.problems.size(), 1u) << ::testing::PrintToString(undone.problems);
    EXPECT_NE(undone.problems[0].find("changed since"), std::string::npos) << undone.problems[0];
    EXPECT_EQ(targetOf(again.path("Site/latest")), "elsewhere");
    EXPECT_EQ(targetOf(again.path("Site/Current")), "Pages");
}

// The plan shows its links in every report: the lines of the dry run and the window, the
// summary, JSON and JUnit (a link left is a skipped case, not a failure).
TEST(SiteLinks, ReportsShowTheLinks)
{
    TempDir dir;
    const std::string root = createSite(dir);
    ASSERT_EQ(::symlink("/usr", dir.path("Site/System").c_str()), 0);
    const Plan plan = makePlan(root);
    const std::vector<std::string> lines = planLines(plan);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "relink  Current: Pages -> pages"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "link    System -> /usr: its target lies outside the site; left as it is"),
              lines.end());
    EXPECT_NE(planSummary(plan).find("1 link to change"), std::string::npos) << planSummary(plan);
    EXPECT_NE(planSummary(plan).find("1 link left as found, 0 failures."), std::string::npos)
        << planSummary(plan);

    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(planJson(plan, {}, nullptr, {}))).object();
    QStringList types;
    for (const QJsonValue& entry : json["entries"].toArray())
        types << entry.toObject()["type"].toString();
    EXPECT_TRUE(types.contains("relink") && types.contains("link")) << types.join(' ').toStdString();
    EXPECT_EQ(json["summary"].toObject()["links"].toInt(), 1);
    EXPECT_EQ(json["summary"].toObject()["linksLeft"].toInt(), 1);

    const std::string junit = planJunit(plan, nullptr);
    EXPECT_NE(junit.find("<testcase classname=\"nimbrel\" name=\"System\" file=\"System\">\n      <skipped "
                         "message=\"its target lies outside the site\"/>"),
              std::string::npos)
        << junit;
    EXPECT_NE(junit.find("failures=\"0\""), std::string::npos) << junit;
}

// A run killed after any change, even with a new link made under its temporary name but
// not yet renamed over the old one, is undone: the tree is as before.
TEST(SiteLinks, AKilledRunIsUndone)
{
    std::size_t halfMade = 0;
    for (std::size_t stopAfter : {1u, 2u, 3u, 5u}) {
        TempDir dir;
        const std::string root = createSite(dir);
        ASSERT_EQ(::symlink("Pages/Release-2.HTML", dir.path("Site/Latest.HTML").c_str()), 0);
        const auto before = test::entryStates(root);
        const int status = test::runKilledAfter(stopAfter, false, [&](const auto& changed) {
            ApplyOptions options;
            options.progress = [&](const ApplyStatus&) { changed(); };
            applyPlan(makePlan(root), options);
        });
        EXPECT_TRUE(WIFSIGNALED(status)) << stopAfter;
        const auto run = journal::lastRun(root);
        ASSERT_TRUE(run) << stopAfter;
        // Where a link's change is recorded but not made, the new link is left under its
        // temporary name, as a kill between the two steps leaves it.
        std::string bytes;
        ASSERT_TRUE(journal::storage::readFile(
            journal::stateFolder() + "/" + run->id + journal::storage::kOpenSuffix, bytes));
        for (const journal::format::Record& record : journal::format::parse(bytes)) {
            journal::format::RelinkRecord relink;
            if (journal::format::decodeRelink(record, relink) &&
                targetOf(relink.path) == relink.target) {
                ASSERT_EQ(::symlink(relink.newTarget.c_str(),
                                    (parentOf(relink.path) + "/" + relink.temporary).c_str()),
                          0);
                ++halfMade;
            }
        }
        const journal::UndoResult undone = journal::undoRun(*run);
        EXPECT_TRUE(undone.ok()) << stopAfter << ::testing::PrintToString(undone.problems);
        EXPECT_EQ(test::entryStates(root), before) << stopAfter;
    }
    EXPECT_GT(halfMade, 0u);
}

// On the command line: a run that only gives a link a new target is a change like any
// other, and a link out of the site is listed without making the run fail.
TEST(SiteLinks, TheCommandLineChangesALinkAloneAndListsTheOthers)
{
    TempDir dir;
    dir.createFile("Site/index.html", "<p>");
    dir.createFile("Site/pages/release-2.html", "release");
    ASSERT_EQ(::symlink("PAGES/release-2.html", dir.path("Site/latest.html").c_str()), 0);
    ASSERT_EQ(::symlink("/usr", dir.path("Site/system").c_str()), 0);
    const test::ProgramResult run = test::runNimbrel({"--site", "--yes", dir.path("Site")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("link    system -> /usr: its target lies outside the site"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 link changed"), std::string::npos) << run.out;
    EXPECT_EQ(targetOf(dir.path("Site/latest.html")), "pages/release-2.html");
    const test::ProgramResult undo = test::runNimbrel({"--undo", dir.path("Site")});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_NE(undo.out.find("1 link restored"), std::string::npos) << undo.out;
    EXPECT_EQ(targetOf(dir.path("Site/latest.html")), "PAGES/release-2.html");
}

}  // namespace
}  // namespace nimbrel::site
