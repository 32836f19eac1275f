// What the command line prints where: standard output carries one thing, -q groups the
// problems, --summary keeps the summary line alone, and on a terminal the plan comes once,
// before the question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/site_program.h"
#include "support/temp_dir.h"

namespace nimbrel::test {
namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A site with four renames, four broken targets and a script to check.
std::string createSite(TempDir& dir)
{
    dir.createFile("Site/Index.HTML",
                   "<a href=\"Docs/Guide.HTML\">g</a><a href=\"A.html\">a</a><a href=\"B.html\">"
                   "b</a><a href=\"C.html\">c</a><a href=\"D.html\">d</a><a href=\"D.html\">d</a>");
    dir.createFile("Site/Docs/Guide.HTML", "guide");
    dir.createFile("Site/App.js", "load('Docs/Guide.HTML')");
    return dir.path("Site");
}

const char* const kPlanSummary =
    "Plan: 4 entries to rename, 1 page to rewrite, 1 reference to change, 0 clashes, 5 broken "
    "references, 1 script to check, 0 failures.\n";

TEST(SiteOutput, WhatGoesWhere)
{
    const struct Case {
        const char* name;
        std::vector<std::string> options;  // before the folder
        std::string out;                   // the whole of standard output ("*": not checked)
        std::vector<std::string> outHas;   // parts of standard output
        std::vector<std::string> errHas;   // parts of standard error
        std::vector<std::string> nowhere;  // in neither
    } cases[] = {
        {"the plan", {"--site", "-n"}, "*",
         {"rename  Docs -> docs\n", "broken  A.html: 1 reference, in Index.HTML\n",
          "broken  D.html: 2 references in Index.HTML\n", kPlanSummary},
         {},
         {}},
        {"-q groups the problems", {"--site", "-n", "-q"},
         std::string("broken  4 missing targets, 5 references: A.html (1), B.html (1), C.html (1) "
                     "and 1 more\nscript  1 script to check by hand: App.js\n") +
             kPlanSummary,
         {},
         {},
         {"rename  "}},
        {"--summary", {"--site", "-n", "--summary"}, kPlanSummary, {}, {}, {"broken  "}},
        {"redirects to standard output hold it alone",
         {"--site", "-n", "--redirects=netlify:-"},
         "# Permanent redirects from the old addresses of the site's renamed pages and "
         "folders,\n# deepest first: the first rule that matches is used. Netlify compares the "
         "path as\n# the browser sent it, so an address with characters browsers send as they "
         "are\n# ('&', '+', ...) has a rule for that spelling and one for the escaped one.\n"
         "/App.js /app.js 301\n/Docs/Guide.HTML /docs/guide.html 301\n/Docs/* /docs/:splat 301\n"
         "/Docs /docs 301\n/Index.HTML /index.html 301\n",
         {},
         {"rename  Docs -> docs\n", kPlanSummary},
         {}},
        {"--summary of a check", {"--check", "--summary"},
         "*",
         {},
         {"Checked 2 pages, 6 local references: 0 spelt other than the name they point at, 5 "
          "broken, 0 failures.\n"},
         {"names nothing"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = c.options;
        args.push_back(createSite(dir));
        const ProgramResult run = runNimbrel(args);
        if (c.out != "*") {
            EXPECT_EQ(run.out, c.out) << c.name << "\n" << run.err;
        }
        for (const std::string& part : c.outHas)
            EXPECT_TRUE(contains(run.out, part)) << c.name << ": " << part << run.out;
        for (const std::string& part : c.errHas)
            EXPECT_TRUE(contains(run.err, part)) << c.name << ": " << part << run.err;
        for (const std::string& part : c.nowhere)
            EXPECT_FALSE(contains(run.out + run.err, part)) << c.name << ": " << part;
    }
}

// --redirects once per format: each writes its own file, one of them inside the site.
TEST(SiteOutput, RedirectsInEveryFormatAsked)
{
    TempDir dir;
    const std::string site = createSite(dir);
    const ProgramResult run =
        runNimbrel({"--site", "--yes", "--redirects=apache:" + site + "/.htaccess",
                    "--redirects=nginx:" + dir.path("old.map"),
                    "--redirects=netlify:" + dir.path("_redirects"), site});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(dir.read("Site/.htaccess"), "RewriteEngine On\n"));
    EXPECT_TRUE(contains(dir.read("old.map"), "map $uri $nimbrel_new_address {\n"));
    EXPECT_TRUE(contains(dir.read("_redirects"), "/Docs/* /docs/:splat 301\n"));
    EXPECT_EQ(occurrences(run.out, "Wrote 4 redirects to "), 3u) << run.out;

    TempDir other;
    const std::string second = createSite(other);
    const auto before = treeSnapshot(second);
    const ProgramResult twoInside =
        runNimbrel({"--site", "--yes", "--redirects=apache:" + second + "/.htaccess",
                    "--redirects=netlify:" + second + "/_redirects", second});
    EXPECT_EQ(twoInside.status, 1);
    EXPECT_TRUE(contains(twoInside.err, "only one redirect file can lie inside the site"))
        << twoInside.err;
    EXPECT_EQ(treeSnapshot(second), before);
}

// On a terminal: the plan's problems and summary once, then the question; after "y" the
// run's summary, without the plan again.
TEST(SiteOutput, OnATerminalThePlanComesOnceBeforeTheQuestion)
{
    for (const bool quiet : {false, true}) {
        TempDir dir;
        std::vector<std::string> args{"--site"};
        if (quiet)
            args.push_back("-q");
        args.push_back(createSite(dir));
        const ProgramResult run = runNimbrelInTerminal(args, "y\n");
        EXPECT_EQ(run.status, 0) << run.out;
        const std::string broken = quiet ? "broken  4 missing targets" : "broken  D.html: 2 references";
        EXPECT_EQ(occurrences(run.out, broken), 1u) << run.out;
        EXPECT_EQ(occurrences(run.out, "script  "), 1u) << run.out;
        EXPECT_EQ(occurrences(run.out, "Plan: 4 entries"), 1u) << run.out;
        const std::size_t question = run.out.find("Apply these changes? [y/N]");
        ASSERT_NE(question, std::string::npos) << run.out;
        EXPECT_LT(run.out.find(broken), question) << run.out;
        EXPECT_LT(run.out.find("Plan: 4 entries"), question) << run.out;
        EXPECT_GT(run.out.find("Renamed 4 entries"), question) << run.out;
        EXPECT_TRUE(dir.exists("Site/docs/guide.html"));
    }
}

}  // namespace
}  // namespace nimbrel::test
