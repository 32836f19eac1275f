// Every kind of unit an address can be written in, in UTF-8 and windows-1252 pages:
// planned, applied, then read back from the written page and resolved against the renamed
// tree, where every name must be spelt exactly. And the proof that stops a page whose
// rewrite would change what a reference names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/address.h"
#include "site/apply.h"
#include "site/plan.h"
#include "site/resolve.h"
#include "site/scan.h"
#include "site/walk.h"
#include "support/temp_dir.h"

namespace nimbrel::site {
namespace {

using test::TempDir;

void createTargets(TempDir& dir)
{
    dir.createFile("Site/Docs/Intro.HTML");
    dir.createFile("Site/Caf\xC3\x89.HTML");  // "CafÉ.HTML"
    dir.createFile("Site/Images/Logo.GIF");
    dir.createFile("Site/Cut&Copy.html");
    dir.createFile("Site/News&Reg.HTML");
    dir.createFile("Site/A&Amp;B.html");
    dir.createFile("Site/R&D.html");
    dir.createFile("Site/Q&&&&&&&&&&&&&&&&&Copy.html");  // 17 '&'s
    dir.createFile("Site/.Hidden/Upper.GIF");
}

// Reads `bytes` (the page at `page` below the renamed site) back: every reference must
// resolve, each of its names spelt exactly as on disk.
void expectExactReferences(const std::string& root, const std::string& page,
                           const std::string& bytes, const std::string& what)
{
    const SiteTree tree = walkSite(root);
    int index = -1;
    for (std::size_t i = 0; i < tree.entries.size(); ++i)
        if (tree.entries[i].path == page)
            index = static_cast<int>(i);
    ASSERT_GE(index, 0) << what;
    const PageScan scan = scanPage(tree.entries[index].kind, bytes);
    ASSERT_FALSE(scan.references.empty()) << what;
    const PageBase base = pageBase(tree, index, nullptr);
    for (const Reference& ref : scan.references) {
        const Resolutions r = resolveReference(tree, base, ref.url);
        ASSERT_EQ(r[0].target, Target::Resolved) << what << ": " << ref.url;
        for (const NamedSegment& segment : r.segments(0))
            EXPECT_EQ(segment.spelling, tree.entries[segment.entry].name) << what << ": " << ref.url;
    }
}

TEST(SiteRoundTrip, EveryUnitKindInEveryEncoding)
{
    const struct {
        const char* what;
        const char* page;  // below Site/
        std::string before;
        std::string after;
    } cases[] = {
        {"literal", "index.html", "<a href=\"Docs/Intro.HTML\">", "<a href=\"docs/intro.html\">"},
        {"%XX, upper-case hex", "index.html", "<a href=\"Caf%C3%89.HTML\">",
         "<a href=\"caf%C3%A9.html\">"},
        {"%XX, lower-case hex", "index.html", "<a href=\"Caf%c3%89.HTML\">",
         "<a href=\"caf%c3%a9.html\">"},
        {"%XX of an ASCII letter keeps the escape", "index.html", "<a href=\"%44ocs/%49ntro.HTML\">",
         "<a href=\"%64ocs/%69ntro.html\">"},
        {"named reference", "index.html", "<a href=\"Caf&Eacute;.HTML\">",
         "<a href=\"caf&eacute;.html\">"},
        {"named reference without ';'", "index.html", "<a href=\"Caf&Eacute.HTML\">",
         "<a href=\"caf&eacute.html\">"},
        {"decimal reference", "index.html", "<a href=\"Caf&#201;.HTML\">", "<a href=\"caf&#233;.html\">"},
        {"decimal reference without ';'", "index.html", "<a href=\"Caf&#201.HTML\">",
         "<a href=\"caf&#233.html\">"},
        {"hex reference", "index.html", "<a href=\"Caf&#xC9;.HTML\">", "<a href=\"caf&#xE9;.html\">"},
        {"hex reference without ';'", "index.html", "<a href=\"Caf&#Xc9.HTML\">",
         "<a href=\"caf&#Xe9.html\">"},
        {"CSS escapes", "style.css", "a { background: url(\\49 mages/\\00004Cogo.GIF) }",
         "a { background: url(\\69 mages/\\00006Cogo.gif) }"},
        {"CSS escape of a letter", "style.css", "@import \"Caf\\\xC3\x89.HTML\";",
         "@import \"caf\\\xC3\xA9.html\";"},
        {"style attribute: a numeric reference without ';'", "index.html",
         "<p style=\"background: url(Images/&#X4Cogo.GIF)\">",
         "<p style=\"background: url(images/&#X6Cogo.gif)\">"},
        {"style attribute: a CSS escape of a character reference", "index.html",
         "<p style=\"background: url(Images/\\&#76;ogo.GIF)\">",
         "<p style=\"background: url(images/\\logo.gif)\">"},
        {"a %-escape whose '%' is a character reference", "index.html",
         "<img src=\"Images/&#37;4Cogo.GIF\">", "<img src=\"images/%6Cogo.gif\">"},
        {"'&' that lowering would turn into &copy;", "index.html", "<a href=\"Cut&Copy.html\">",
         "<a href=\"cut&amp;copy.html\">"},
        {"'&' that lowering would turn into &reg", "index.html", "<a href=\"News&Reg.HTML\">",
         "<a href=\"news&amp;reg.html\">"},
        {"'&' that lowering would turn into &amp;", "index.html", "<a href=\"A&Amp;B.html\">",
         "<a href=\"a&amp;amp;b.html\">"},
        {"the last of 17 '&'s that lowering would turn into &copy;", "index.html",
         "<a href=\"Q&&&&&&&&&&&&&&&&&Copy.html\">",
         "<a href=\"q&&&&&&&&&&&&&&&&&amp;copy.html\">"},
        {"'&' that stays text", "index.html", "<a href=\"R&D.html\">", "<a href=\"r&d.html\">"},
        {"'&' in a style attribute", "index.html", "<p style=\"background: url(Cut&Copy.html)\">",
         "<p style=\"background: url(cut&amp;copy.html)\">"},
        {"'&' in a style sheet is only text", "style.css", "@import url(Cut&Copy.html);",
         "@import url(cut&copy.html);"},
        {"windows-1252 literal", "index.html", "<a href=\"Caf\xC9.HTML\">\x80",
         "<a href=\"caf\xE9.html\">\x80"},
        {"windows-1252 with a reference", "index.html", "<a href=\"Caf&Eacute;.HTML\">\x80",
         "<a href=\"caf&eacute;.html\">\x80"},
        {"windows-1252 with %-escaped UTF-8", "index.html", "<a href=\"Caf%C3%89.HTML\">\x80",
         "<a href=\"caf%C3%A9.html\">\x80"},
        {"a hidden entry in its exact spelling", "index.html", "<img src=\".HIDDEN/upper.gif\">",
         "<img src=\".Hidden/Upper.GIF\">"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        createTargets(dir);
        dir.createFile(std::string("Site/") + c.page, c.before);
        const Plan plan = makePlan(dir.path("Site"));
        for (const PlanProblem& problem : plan.problems)
            ADD_FAILURE() << c.what << ": " << problem.path << ": " << problem.reason;
        EXPECT_TRUE(plan.broken.empty()) << c.what;
        const ApplyResult result = applyPlan(plan);
        EXPECT_TRUE(result.failures.empty()) << c.what;
        const std::string written = dir.read(std::string("Site/") + c.page);
        EXPECT_EQ(written, c.after) << c.what;
        expectExactReferences(dir.path("Site"), c.page, written, c.what);
    }
}

// The proof: a rewriter that writes a literal '&' unguarded makes "cut&copy.html", which a
// browser reads as "cut©.html". The page is left as it was and named in the plan; the
// rest of the site is done.
TEST(SiteRoundTrip, APageWhoseRewriteFailsTheProofIsLeftAndReported)
{
    struct GuardOff {
        GuardOff() { testing::setAmpersandGuardOff(true); }
        ~GuardOff() { testing::setAmpersandGuardOff(false); }
    };
    TempDir dir;
    createTargets(dir);
    const std::string page = "<a href=\"Docs/Intro.HTML\"><a href=\"Cut&Copy.html\">";
    dir.createFile("Site/index.html", page);
    dir.createFile("Site/other.html", "<a href=\"Docs/Intro.HTML\">");
    Plan plan;
    {
        GuardOff off;
        plan = makePlan(dir.path("Site"));
    }
    ASSERT_EQ(plan.problems.size(), 1u);
    EXPECT_EQ(plan.problems[0].path, "index.html");
    EXPECT_NE(plan.problems[0].reason.find("\"Cut&Copy.html\""), std::string::npos)
        << plan.problems[0].reason;
    EXPECT_NE(plan.problems[0].reason.find("left unchanged"), std::string::npos);
    ASSERT_EQ(plan.pages.size(), 1u);
    EXPECT_EQ(plan.pages[0].path, "other.html");
    const ApplyResult result = applyPlan(plan);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(dir.read("Site/index.html"), page);
    EXPECT_EQ(dir.read("Site/other.html"), "<a href=\"docs/intro.html\">");
    EXPECT_TRUE(dir.exists("Site/docs/intro.html"));
}

}  // namespace
}  // namespace nimbrel::site
