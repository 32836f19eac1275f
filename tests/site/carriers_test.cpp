// What real sites name their files with beyond HTML and CSS attributes: scripts, server-side
// includes, stylesheet instructions and the old carriers, each planned, applied and undone
// over a small fixture site.
#include <gtest/gtest.h>

#include "journal/journal.h"
#include "site/apply.h"
#include "site/check.h"
#include "site/plan.h"
#include "site/report.h"
#include "site/resolve.h"
#include "site/site_program.h"
#include "site/text_report.h"
#include "support/temp_dir.h"

namespace nimbrel::site {
namespace {

using test::TempDir;

struct File {
    File(std::string path, std::string before, std::string after = {})
        : path(std::move(path)), before(std::move(before)), after(std::move(after))
    {
    }
    std::string path;  // below Site/, as it is before the run
    std::string before;
    std::string after;  // below Site/ once renamed: the same bytes when empty
};

struct Row {
    const char* what;
    std::vector<File> files;
    std::vector<std::string> scripts;  // what the plan lists to check: "path:line: literal"
};

std::vector<std::string> listedScripts(const Plan& plan)
{
    std::vector<std::string> out;
    for (const ScriptWarning& w : plan.scripts)
        for (std::size_t k = 0; k < w.names.size(); ++k)
            out.push_back(w.path + ":" + std::to_string(k < w.lines.size() ? w.lines[k] : 0) +
                          ": " + w.names[k]);
    return out;
}

std::string lowerPath(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

void runRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        TempDir dir;
        for (const File& f : row.files)
            dir.createFile("Site/" + f.path, f.before);
        const auto original = test::treeSnapshot(dir.path("Site"));
        const Plan plan = makePlan(dir.path("Site"));
        EXPECT_TRUE(plan.problems.empty()) << row.what << ": " << plan.problems[0].reason;
        EXPECT_EQ(listedScripts(plan), row.scripts) << row.what;
        const ApplyResult result = applyPlan(plan);
        EXPECT_TRUE(result.failures.empty()) << row.what;
        for (const File& f : row.files)
            EXPECT_EQ(dir.read("Site/" + lowerPath(f.path)), f.after.empty() ? f.before : f.after)
                << row.what << ": " << f.path;
        const auto run = journal::lastRun(dir.path("Site"));
        ASSERT_TRUE(run) << row.what;
        EXPECT_TRUE(journal::undoRun(*run).ok()) << row.what;
        EXPECT_EQ(test::treeSnapshot(dir.path("Site")), original) << row.what;
    }
}

TEST(SiteCarriers, EachCarrierIsRewrittenAndUndone)
{
    const std::vector<Row> rows = {
        {"a Windows-era page with a rollover menu in event handlers",
         {{"Resources/Button-Hi.GIF", "hi"},
          {"Resources/Button-Lo.GIF", "lo"},
          {"Help/Index.HTML", "help"},
          {"index.html",
           "<a href=\"javascript:openHelp('Help/Index.HTML')\" "
           "onMouseOver=\"swapImage('Resources/Button-Hi.GIF')\"\n"
           "   onMouseOut='swapImage(&quot;Resources\\/Button-Lo.GIF&quot;)'>"
           "<img src=\"Resources/Button-Lo.GIF\" onclick=\"go('Help/' + 'Index.HTML')\"></a>",
           "<a href=\"javascript:openHelp('help/index.html')\" "
           "onMouseOver=\"swapImage('resources/button-hi.gif')\"\n"
           "   onMouseOut='swapImage(&quot;resources\\/button-lo.gif&quot;)'>"
           "<img src=\"resources/button-lo.gif\" onclick=\"go('Help/' + 'Index.HTML')\"></a>"}},
         {"index.html:2: Help/", "index.html:2: Index.HTML"}},
        {"an SSI page with virtual= and file=",
         {{"Include/Top.HTML", "top"},
          {"Docs/Foot.HTML", "foot"},
          {"CGI-Bin/Count.PL", "pl"},
          {"Docs/page.shtml",
           "<base href=\"../\"><!--#include virtual=\"/Include/Top.HTML\" -->\n"
           "<!--#include file=\"Foot.HTML\" --><!--#flastmod virtual=\"Foot.HTML\" -->"
           "<!--#exec cgi=\"../CGI-Bin/Count.PL\" -->",
           "<base href=\"../\"><!--#include virtual=\"/include/top.html\" -->\n"
           "<!--#include file=\"foot.html\" --><!--#flastmod virtual=\"foot.html\" -->"
           "<!--#exec cgi=\"../cgi-bin/count.pl\" -->"}},
         {}},
        {"an XHTML page with its stylesheet instruction, and an XSL that imports",
         {{"Style/Page.XSL",
           "<xsl:stylesheet><xsl:import href=\"Base.XSL\"/></xsl:stylesheet>",
           "<xsl:stylesheet><xsl:import href=\"base.xsl\"/></xsl:stylesheet>"},
          {"Style/Base.XSL", "<xsl:stylesheet/>"},
          {"page.xhtml",
           "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"Style/Page.XSL\"?>\n"
           "<html><body/></html>",
           "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"style/page.xsl\"?>\n"
           "<html><body/></html>"}},
         {}},
        {"an object with Flash params and a CAB codebase",
         {{"Controls/Player.CAB", "cab"},
          {"Media/Intro.SWF", "swf"},
          {"Media/Song.WMA", "wma"},
          {"Media/Small.GIF", "gif"},
          {"index.html",
           "<object codebase=\"Controls/Player.CAB#version=6,0,0,0\" classid=\"clsid:6BF5\">"
           "<param name=\"Movie\" value=\"Media/Intro.SWF\"><param name=url value=Media/Song.WMA>"
           "</object><img lowsrc=\"Media/Small.GIF\" dynsrc=\"Media/Intro.SWF\">",
           "<object codebase=\"controls/player.cab#version=6,0,0,0\" classid=\"clsid:6BF5\">"
           "<param name=\"Movie\" value=\"media/intro.swf\"><param name=url value=media/song.wma>"
           "</object><img lowsrc=\"media/small.gif\" dynsrc=\"media/intro.swf\">"}},
         {}},
        {"a frameset with a conditional comment, meta images, ping and manifest",
         {{"Frames/Menu.HTML", "menu"},
          {"Css/IE.CSS", "p{}"},
          {"Img/Card.PNG", "png"},
          {"Track.CGI", "cgi"},
          {"Site.APPCACHE", "cache"},
          {"index.html",
           "<html manifest=\"Site.APPCACHE\"><meta property=\"og:image\" content=\"Img/Card.PNG\">"
           "<!--[if IE]><link rel=stylesheet href=\"Css/IE.CSS\"><![endif]-->"
           "<frameset><frame src=\"Frames/Menu.HTML\"></frameset>"
           "<a ping=\"Track.CGI /Track.CGI\" href=\"Frames/Menu.HTML\">",
           "<html manifest=\"site.appcache\"><meta property=\"og:image\" content=\"img/card.png\">"
           "<!--[if IE]><link rel=stylesheet href=\"css/ie.css\"><![endif]-->"
           "<frameset><frame src=\"frames/menu.html\"></frameset>"
           "<a ping=\"track.cgi /track.cgi\" href=\"frames/menu.html\">"}},
         {}},
    };
    runRows(rows);
}

TEST(SiteCarriers, ScriptLiterals)
{
    const std::string target = "Images/Btn.GIF";
    struct Literal {
        const char* what;
        std::string before;
        std::string after;  // empty: unchanged
        bool listed;
    } literals[] = {
        {"double quotes", "f(\"Images/Btn.GIF\")", "f(\"images/btn.gif\")", false},
        {"single quotes", "f('Images/Btn.GIF')", "f('images/btn.gif')", false},
        {"\\x escape", "f('Images/\\x42tn.GIF')", "f('images/\\x62tn.gif')", false},
        {"\\u escape", "f('Images/\\u0042tn.GIF')", "f('images/\\u0062tn.gif')", false},
        {"\\u{} escape", "f('Images/\\u{42}tn.GIF')", "f('images/\\u{62}tn.gif')", false},
        {"escaped slash", "f('Images\\/Btn.GIF')", "f('images\\/btn.gif')", false},
        {"a template without substitutions", "f(`Images/Btn.GIF`)", "f(`images/btn.gif`)",
         false},
        {"concatenation is listed", "f('Images/' + 'Btn.GIF')", "", true},
        {"a template with a substitution is listed", "f(`Images/${n}.GIF`)", "", true},
        {"a regular expression that looks like a path",
         "if (/Images\\/Btn.GIF/.test(s)) f()", "", false},
        {"a literal in a comment", "// f('Images/Btn.GIF')\n/* 'Images/Btn.GIF' */ f()", "",
         false},
        {"a literal that names nothing is listed", "f('Images/Gone.GIF', 'Other/Btn.GIF')", "",
         true},
        {"a script that cannot be read is listed", "f('Images/Btn.GIF", "", true},
    };
    for (const Literal& l : literals) {
        TempDir dir;
        dir.createFile("Site/" + target, "gif");
        dir.createFile("Site/Other/x.txt", "x");
        dir.createFile("Site/index.html", "<script>" + l.before + "</script>");
        const Plan plan = makePlan(dir.path("Site"));
        EXPECT_EQ(plan.scripts.empty(), !l.listed) << l.what;
        EXPECT_TRUE(applyPlan(plan).failures.empty()) << l.what;
        EXPECT_EQ(dir.read("Site/index.html"),
                  "<script>" + (l.after.empty() ? l.before : l.after) + "</script>")
            << l.what;
    }
}

TEST(SiteCarriers, ScriptFilesAreRewrittenWhereEveryPageThatLoadsThemAgrees)
{
    const std::vector<Row> rows = {
        {"loaded from two folders that agree (root-relative, and the same folder)",
         {{"Img/Logo.GIF", "gif"},
          {"Js/Menu.JS", "var logo = '/Img/Logo.GIF';\nvar page = \"/Docs/A.HTML\";\n",
           "var logo = '/img/logo.gif';\nvar page = \"/docs/a.html\";\n"},
          {"Docs/A.HTML", "<script src=\"../Js/Menu.JS\"></script>",
           "<script src=\"../js/menu.js\"></script>"},
          {"index.html", "<script src=\"Js/Menu.JS\"></script>",
           "<script src=\"js/menu.js\"></script>"}},
         {}},
        {"loaded from two folders that disagree: listed",
         {{"Img/Logo.GIF", "gif"},
          {"Docs/Img/Logo.GIF", "gif"},
          {"Js/Menu.JS", "\nvar logo = 'Img/Logo.GIF';\n"},
          {"Docs/A.HTML", "<script src=\"../Js/Menu.JS\"></script>",
           "<script src=\"../js/menu.js\"></script>"},
          {"index.html", "<script src=\"Js/Menu.JS\"></script>",
           "<script src=\"js/menu.js\"></script>"}},
         {"Js/Menu.JS:2: Img/Logo.GIF"}},
        {"a script no page loads: listed",
         {{"Img/Logo.GIF", "gif"}, {"Js/Lone.JS", "var logo = '/Img/Logo.GIF';"}},
         {"Js/Lone.JS:1: /Img/Logo.GIF"}},
    };
    runRows(rows);
}

TEST(SiteCarriers, SitemapFeedAndManifestUnderTheSiteAddress)
{
    TempDir dir;
    dir.createFile("Site/Docs/Page.HTML", "page");
    dir.createFile("Site/Img/Icon-192.PNG", "png");
    dir.createFile("Site/Media/Talk.MP3", "mp3");
    dir.createFile("Site/sitemap.xml",
                   "<?xml version=\"1.0\"?>\n<urlset><url><loc>https://Example.com/docs/Docs/"
                   "Page.HTML</loc></url><url><loc><![CDATA[http://example.com/DOCS/Docs/Page.HTML"
                   "?x=1&y]]></loc></url><url><loc>https://example.com/other/Docs/Page.HTML</loc>"
                   "</url></urlset>");
    dir.createFile("Site/feed.rss",
                   "<rss><channel><link>https://example.com/docs/Docs/Page.HTML</link><item>"
                   "<enclosure url=\"https://example.com/docs/Media/Talk.MP3\" type=\"audio/mpeg\"/>"
                   "<atom:link href=\"Docs/Page.HTML\" rel=\"alternate\"/></item></channel></rss>");
    dir.createFile("Site/site.webmanifest",
                   "{\"name\": \"Docs/Page.HTML\", \"start_url\": \"./Docs/Page.HTML\",\n"
                   " \"icons\": [{\"src\": \"Img\\/Icon-192.PNG\", \"sizes\": \"192x192\"}]}");
    const auto original = test::treeSnapshot(dir.path("Site"));
    PlanOptions options;
    options.siteUrl = siteUrlOf("https://example.com/docs");
    ASSERT_EQ(options.siteUrl, "https://example.com/docs/");
    const Plan plan = makePlan(dir.path("Site"), options);
    EXPECT_TRUE(plan.problems.empty());
    EXPECT_TRUE(plan.broken.empty()) << plan.broken[0].reference;
    ASSERT_TRUE(applyPlan(plan).failures.empty());
    EXPECT_EQ(dir.read("Site/sitemap.xml"),
              "<?xml version=\"1.0\"?>\n<urlset><url><loc>https://Example.com/docs/docs/"
              "page.html</loc></url><url><loc><![CDATA[http://example.com/DOCS/docs/page.html"
              "?x=1&y]]></loc></url><url><loc>https://example.com/other/Docs/Page.HTML</loc>"
              "</url></urlset>");
    EXPECT_EQ(dir.read("Site/feed.rss"),
              "<rss><channel><link>https://example.com/docs/docs/page.html</link><item>"
              "<enclosure url=\"https://example.com/docs/media/talk.mp3\" type=\"audio/mpeg\"/>"
              "<atom:link href=\"docs/page.html\" rel=\"alternate\"/></item></channel></rss>");
    EXPECT_EQ(dir.read("Site/site.webmanifest"),
              "{\"name\": \"Docs/Page.HTML\", \"start_url\": \"./docs/page.html\",\n"
              " \"icons\": [{\"src\": \"img\\/icon-192.png\", \"sizes\": \"192x192\"}]}");
    const auto run = journal::lastRun(dir.path("Site"));
    ASSERT_TRUE(run);
    EXPECT_TRUE(journal::undoRun(*run).ok());
    EXPECT_EQ(test::treeSnapshot(dir.path("Site")), original);
}

TEST(SiteCarriers, WithoutTheSiteAddressAbsoluteAddressesStayExternal)
{
    TempDir dir;
    dir.createFile("Site/Docs/Page.HTML", "page");
    const std::string page = "<a href=\"https://example.com/docs/Docs/Page.HTML\">";
    dir.createFile("Site/index.html", page);
    EXPECT_TRUE(makePlan(dir.path("Site")).pages.empty());
    PlanOptions options;
    options.siteUrl = "https://example.com/docs/";
    const Plan plan = makePlan(dir.path("Site"), options);
    ASSERT_EQ(plan.pages.size(), 1u);
    EXPECT_EQ(plan.pages[0].edits[0].text, "https://example.com/docs/docs/page.html");
}

TEST(SiteCarriers, ServerConfigurationIsListedNeverChanged)
{
    TempDir dir;
    dir.createFile("Site/Errors/NotFound.HTML", "404");
    dir.createFile("Site/Home.HTML", "home");
    dir.createFile("Site/.htaccess",
                   "# Errors/NotFound.HTML\nErrorDocument 404 /Errors/NotFound.HTML\n"
                   "DirectoryIndex Home.HTML index.html\nRewriteRule ^old$ /home.html [R]\n");
    const Plan plan = makePlan(dir.path("Site"));
    ASSERT_EQ(plan.serverConfigs.size(), 1u);
    EXPECT_EQ(plan.serverConfigs[0].path, ".htaccess");
    EXPECT_EQ(plan.serverConfigs[0].names,
              (std::vector<std::string>{"Errors", "NotFound.HTML", "Home.HTML"}));
    EXPECT_EQ(plan.serverConfigs[0].lines, (std::vector<std::size_t>{2, 2, 3}));
    bool listed = false;
    for (const std::string& line : planLines(plan))
        listed = listed || line == "server  .htaccess: server configuration names Errors (line 2), "
                                   "NotFound.HTML (line 2), Home.HTML (line 3) (check it by hand)";
    EXPECT_TRUE(listed);
    applyPlan(plan);
    EXPECT_EQ(dir.read("Site/.htaccess"),
              "# Errors/NotFound.HTML\nErrorDocument 404 /Errors/NotFound.HTML\n"
              "DirectoryIndex Home.HTML index.html\nRewriteRule ^old$ /home.html [R]\n");
}

TEST(SiteCarriers, CheckSeesTheNewCarriersAndACabIsNotBroken)
{
    TempDir dir;
    dir.createFile("Site/Controls/Player.CAB", "cab");
    dir.createFile("Site/Inc/Top.HTML", "top");
    dir.createFile("Site/index.html",
                   "<object codebase=\"Controls/Player.CAB#version=6\"></object>\n"
                   "<!--#include virtual=\"Inc/TOP.html\" -->\n"
                   "<script>f('Inc/Top.html'); g('not a path'); h('Nothing.here')</script>");
    const CheckReport report = checkSite(dir.path("Site"));
    std::vector<std::string> found;
    report.forEachFinding([&](const Finding& f) {
        found.push_back(std::to_string(f.at.line) + ": " + f.written + " -> " + f.exact);
    });
    EXPECT_EQ(found, (std::vector<std::string>{"2: Inc/TOP.html -> Inc/Top.HTML",
                                               "3: Inc/Top.html -> Inc/Top.HTML"}));
    EXPECT_EQ(report.broken, 0u);
    std::vector<std::string> lines;
    report.forEachFinding([&](const Finding& f) { lines.push_back(findingText(f)); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "index.html:2:23: Inc/TOP.html names Inc/Top.HTML: write Inc/Top.HTML "
                         "(in an include)",
                         "index.html:3:12: Inc/Top.html names Inc/Top.HTML: write Inc/Top.HTML "
                         "(in a script)"}));
}

}  // namespace
}  // namespace nimbrel::site
