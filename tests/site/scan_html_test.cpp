#include <gtest/gtest.h>

#include "site/scan.h"

#include <string>
#include <vector>

using namespace nimbrel::site;

namespace {

// Each reference as "as written => url (origin)"; the span is checked against the page.
std::vector<std::string> found(FileKind kind, const std::string& page)
{
    static const char* const kOrigins[] = {"attr",    "srcset",  "refresh", "base",
                                              "codebase", "url",    "import",  "include",
                                              "pi",       "meta",   "param",   "script",
                                              "listed"};
    const PageScan scan = scanPage(kind, page);
    std::vector<std::string> out;
    for (const Reference& r : scan.references) {
        EXPECT_LE(r.offset + r.length, page.size());
        out.push_back(page.substr(r.offset, r.length) + " => " + std::string(r.url) + " (" +
                      kOrigins[static_cast<int>(r.origin)] + ")");
    }
    return out;
}

using Refs = std::vector<std::string>;

struct Case {
    const char* what;
    std::string page;
    Refs refs;
};

}  // namespace

TEST(SiteScanHtml, ReferenceKindsAndQuoting)
{
    const Case cases[] = {
        {"every address attribute",
         "<a href=\"A.html\">x</a><img src='B.gif'><form action=C.cgi><body background=D.jpg>"
         "<video poster=\"E.png\"><object data=\"F.swf\"><q cite=\"G.html\">"
         "<img longdesc=\"H.txt\" usemap=\"#Map\"><button formaction=\"I.cgi\">"
         "<svg><use xlink:href=\"J.svg#a\"/></svg>",
         {"A.html => A.html (attr)", "B.gif => B.gif (attr)", "C.cgi => C.cgi (attr)",
          "D.jpg => D.jpg (attr)", "E.png => E.png (attr)", "F.swf => F.swf (attr)",
          "G.html => G.html (attr)", "H.txt => H.txt (attr)", "#Map => #Map (attr)",
          "I.cgi => I.cgi (attr)", "J.svg#a => J.svg#a (attr)"}},
        {"attribute names in any case, base href",
         "<BASE HREF=\"Docs/\"><A Href=\"X.html\">",
         {"Docs/ => Docs/ (base)", "X.html => X.html (attr)"}},
        {"whitespace around values is not part of the address",
         "<a href=\"  A B.html\n\">x</a><a href = '\tC.html ' >",
         {"A B.html => A B.html (attr)", "C.html => C.html (attr)"}},
        {"tabs and line ends inside leave the url",
         "<a href=\"Docs/\n  Intro.html\">",
         {"Docs/\n  Intro.html => Docs/  Intro.html (attr)"}},
        {"character references are decoded, the span keeps them",
         "<a href=\"a.cgi?x=1&amp;y=2\"><a href=\"&#x41;.html\"><a href=&Eacute;t&eacute.html>",
         {"a.cgi?x=1&amp;y=2 => a.cgi?x=1&y=2 (attr)", "&#x41;.html => A.html (attr)",
          "&Eacute;t&eacute.html => \xC3\x89t\xC3\xA9.html (attr)"}},
        {"legacy references before '=' or letters stay as written",
         "<a href=\"p?a=1&copy=2&notit;\">",
         {"p?a=1&copy=2&notit; => p?a=1&copy=2&notit; (attr)"}},
        {"a reference that decodes to whitespace is trimmed too",
         "<a href=\"&#32;A.html&#9;\">",
         {"A.html => A.html (attr)"}},
        {"%-escapes are kept", "<a href=\"My%20File.html\">",
         {"My%20File.html => My%20File.html (attr)"}},
        {"empty and value-less attributes give nothing", "<a href=\"\"><a href><a href=  >",
         {}},
        {"the first of a repeated attribute counts", "<a href=\"One.html\" HREF=\"Two.html\">",
         {"One.html => One.html (attr)"}},
        {"...among others, and with a value that looks like a tag's end",
         "<a class=\"x\" title='>' href=One.html id=z HREF=\"Two.html\" data-x hreF=Three>"
         "<img alt=\">\" SRC=S.png>",
         {"One.html => One.html (attr)", "S.png => S.png (attr)"}},
        {"data-* and other attributes are not addresses",
         "<div data-src=\"X.png\" title=\"Y.html\" hrefx=\"Z\">", {}},
        {"missing whitespace between attributes",
         "<img alt=\"a\"src=\"S.png\"/>", {"S.png => S.png (attr)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(FileKind::Html, c.page), c.refs) << c.what;
}

TEST(SiteScanHtml, TextThatHoldsNoReferences)
{
    const Case cases[] = {
        {"comments", "<!-- <a href=\"No.html\"> --><!--><a href=\"Yes1.html\"><!--->"
                     "<a href=\"Yes2.html\"><!-- --!><a href=Yes3.html>",
         {"Yes1.html => Yes1.html (attr)", "Yes2.html => Yes2.html (attr)",
          "Yes3.html => Yes3.html (attr)"}},
        {"doctype, bogus comment, processing instruction",
         "<!DOCTYPE html \"<a href=No.html>\"><?php <a href=No2.html> ?><a href=Yes.html>",
         {"Yes.html => Yes.html (attr)"}},
        {"script text",
         "<script>document.write('<a href=\"No.html\">')</script><a href=\"Yes.html\">",
         {"Yes.html => Yes.html (attr)"}},
        {"escaped script text with a nested <script>",
         "<script><!-- <script></script> <a href=No.html> --></script><a href=Yes.html>",
         {"Yes.html => Yes.html (attr)"}},
        {"textarea, title and xmp",
         "<textarea><a href=No1.html></textarea><title><img src=No2.png></TITLE>"
         "<xmp><a href=No3.html></xmp><a href=Yes.html>",
         {"Yes.html => Yes.html (attr)"}},
        {"an end tag that only starts like the element's",
         "<textarea></textareax><a href=No.html></textarea><a href=Yes.html>",
         {"Yes.html => Yes.html (attr)"}},
        {"a tag cut off by the end of the page", "<a href=Yes.html><a href=\"No.html", 
         {"Yes.html => Yes.html (attr)"}},
        {"text with '<' that opens no tag", "a < b <3 </ > <a href=Yes.html>",
         {"Yes.html => Yes.html (attr)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(FileKind::Html, c.page), c.refs) << c.what;
}

TEST(SiteScanHtml, SrcsetCandidates)
{
    const Case cases[] = {
        {"widths", "<img srcset=\"A.png 1x, Big/B.png 2x\">",
         {"A.png => A.png (srcset)", "Big/B.png => Big/B.png (srcset)"}},
        {"no spaces after commas, no descriptors",
         "<img srcset=\"A.png 100w,B.png 200w,C.png\">",
         {"A.png => A.png (srcset)", "B.png => B.png (srcset)", "C.png => C.png (srcset)"}},
        {"a trailing comma ends a candidate", "<img srcset=\"A.png,, B.png\">",
         {"A.png => A.png (srcset)", "B.png => B.png (srcset)"}},
        {"parentheses in a descriptor", "<img srcset=\"A.png (x, y) 1x, B.png\">",
         {"A.png => A.png (srcset)", "B.png => B.png (srcset)"}},
        {"a comma inside an address", "<source srcset=\"A,1.png 1x, B.png 2x\">",
         {"A,1.png => A,1.png (srcset)", "B.png => B.png (srcset)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(FileKind::Html, c.page), c.refs) << c.what;
}

TEST(SiteScanHtml, MetaRefresh)
{
    const Case cases[] = {
        {"plain", "<meta http-equiv=\"refresh\" content=\"0; url=Next.html\">",
         {"Next.html => Next.html (refresh)"}},
        {"quoted, spaced, upper case",
         "<META HTTP-EQUIV=Refresh CONTENT=\"5 ; URL = 'Next Page.html' \">",
         {"Next Page.html => Next Page.html (refresh)"}},
        {"content first, comma", "<meta content='3,url=&quot;N.html&quot;' http-equiv=refresh>",
         {"N.html => N.html (refresh)"}},
        {"no url= part", "<meta http-equiv=\"refresh\" content=\"0;N.html\">",
         {"N.html => N.html (refresh)"}},
        {"only a time", "<meta http-equiv=\"refresh\" content=\"30\">", {}},
        {"not a refresh", "<meta name=\"x\" content=\"0; url=N.html\">", {}},
        {"reference before and after keeps page order",
         "<a href=A.html><meta http-equiv=refresh content=\"0;url=B.html\"><a href=C.html>",
         {"A.html => A.html (attr)", "B.html => B.html (refresh)", "C.html => C.html (attr)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(FileKind::Html, c.page), c.refs) << c.what;
}

TEST(SiteScanHtml, StyleBlocksAndAttributes)
{
    const Case cases[] = {
        {"style block",
         "<style>body { background: url(Img/Bg.png) } @import \"Site.css\";</style>"
         "<p style=\"background:url('P.png')\">",
         {"Img/Bg.png => Img/Bg.png (url)", "Site.css => Site.css (import)",
          "P.png => P.png (url)"}},
        {"character references in a style attribute",
         "<p style=\"background: url(&quot;Q.png&quot;)\"><p style='x:url(A&amp;B.png)'>",
         {"Q.png => Q.png (url)", "A&amp;B.png => A&B.png (url)"}},
        {"a style block is raw text: a tag-looking string there is CSS",
         "<style>a::after { content: \"<a href=No.html>\" }</style>", {}},
        {"svg style in an HTML page reads CDATA",
         "<svg><style><![CDATA[ .a { fill: url(#G) } ]]></style></svg>",
         {"#G => #G (url)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(FileKind::Html, c.page), c.refs) << c.what;
}

// Tags that change nothing, around the ones that change how the rest is read.
TEST(SiteScanHtml, ElementsThatChangeHowTheRestIsRead)
{
    const Case cases[] = {
        {"a <base> after </template> is the page's",
         "<template><div><p></p></div><base href=\"T/\"></template><span></span>"
         "<base href=\"Docs/\"><i></i><a href=x.html>",
         {"T/ => T/ (attr)", "Docs/ => Docs/ (base)", "x.html => x.html (attr)"}},
        {"an SVG <style> runs to the next tag, an HTML one to its end tag",
         "<p><svg><g></g><style>x{fill:url(A.svg)}</style><rect/></svg><b></b>"
         "<style>y{b:url(B.png)}</style><i></i>",
         {"A.svg => A.svg (url)", "B.png => B.png (url)"}},
        {"HTML again after </math> and inside <mi>",
         "<math><mi><a href=M.html></a></mi></math><b></b><textarea><a href=No.html>"
         "</textarea><a href=N.html>",
         {"M.html => M.html (attr)", "N.html => N.html (attr)"}},
        {"markup for other user agents",
         "<noscript><div><a href=X.html></a></div></noscript><p></p><a href=Y.html>",
         {"X.html => X.html (attr)", "Y.html => Y.html (attr)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(FileKind::Html, c.page), c.refs) << c.what;
}

TEST(SiteScanHtml, XhtmlEmptyScriptEndsThere)
{
    // In XHTML "<script/>" is empty; in HTML it runs to the next </script>.
    const std::string body = "<script src=\"A.js\"/><a href=\"B.html\">x</a>";
    EXPECT_EQ(found(FileKind::Html, "<?xml version=\"1.0\"?>\n<html>" + body),
              (Refs{"A.js => A.js (attr)", "B.html => B.html (attr)"}));
    EXPECT_EQ(found(FileKind::Html, "<!DOCTYPE html><html>" + body),
              (Refs{"A.js => A.js (attr)"}));
}

TEST(SiteScanHtml, ScriptsGiveTheirLiteralsThatLookLikeAddresses)
{
    const Case cases[] = {
        {"a <script src> and a block's literals",
         "<script src=\"a.js\"></script><script>\nshow('Pics/A.png', \"B.html\", 'hello', 'x');"
         "\n</script><script>x = '</scr' + 'ipt>'</SCRIPT >",
         {"a.js => a.js (attr)", "Pics/A.png => Pics/A.png (script)",
          "B.html => B.html (script)"}},
        {"escapes are read, the span keeps them",
         "<script>a('\\x41.html'); b(\"Docs\\/\\u0042.gif\"); c(`T.png`)</script>",
         {"\\x41.html => A.html (script)", "Docs\\/\\u0042.gif => Docs/B.gif (script)",
          "T.png => T.png (script)"}},
        {"'&' and '<' are script in HTML, and so in a script file",
         "<script>if (a && b < c) f('A.gif')</script>", {"A.gif => A.gif (script)"}},
        {"comments and regular expressions hold no literals",
         "<script>// load('A.gif')\n/* 'B.gif' */ if (/C\\.gif/.test(s)) d('D.gif')</script>",
         {"D.gif => D.gif (script)"}},
        {"an HTML-like comment around the script",
         "<script><!--\nf('A.gif')\n// --></script>", {"A.gif => A.gif (script)"}},
        {"event handlers, character references read first",
         "<img src=\"Btn.gif\" onMouseOver=\"swap('Res/Hi.GIF')\" "
         "onmouseout='swap(&quot;Res/Lo.GIF&quot;)'>",
         {"Btn.gif => Btn.gif (attr)", "Res/Hi.GIF => Res/Hi.GIF (script)",
          "Res/Lo.GIF => Res/Lo.GIF (script)"}},
        {"a javascript: address is read as a script",
         "<a href=\"javascript:openWin('Pop/Help.HTML')\">", {"Pop/Help.HTML => Pop/Help.HTML (script)"}},
        {"strings built at run time are no references",
         "<script>a = 'Img/' + n + '.GIF'; b = `Img/${n}.GIF`</script>", {}},
        {"a script of another type is not read for literals",
         "<script type=\"text/template\">f('A.gif')</script>"
         "<script language=\"JavaScript1.2\">f('B.gif')</script>",
         {"B.gif => B.gif (script)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(FileKind::Html, c.page), c.refs) << c.what;
}

TEST(SiteScanHtml, WhatScriptsHoldBesidesAddressesIsKeptForTheListing)
{
    const PageScan scan = scanPage(
        FileKind::Html, "<script>a = 'Img/' + n;</script><script>f('A.gif</script>"
                        "<script type=\"text/x-tmpl\"><a href='B.gif'></script>"
                        "<a href=\"javascript:f('C%2Egif')\">");
    std::vector<std::string> notes;
    for (const PageScan::ScriptNote& note : scan.scriptNotes)
        notes.push_back(note.text);
    EXPECT_EQ(notes, (std::vector<std::string>{"Img/", "f('A.gif", "<a href='B.gif'>",
                                               "f('C%2Egif')"}));
    EXPECT_TRUE(scan.references.empty());
}

TEST(SiteScanHtml, IncludesInstructionsAndOldCarriers)
{
    const Case cases[] = {
        {"server-side includes, in any page",
         "<!--#include virtual=\"/Inc/Top.HTML\" --><!--#include file='Foot.HTML'-->"
         "<!--#flastmod file=\"Doc.HTML\" --><!--#fsize virtual=\"Big.ZIP\"-->"
         "<!--#exec cgi=\"/CGI-Bin/Counter.PL\" --><!--#exec cmd=\"ls Dir\" -->"
         "<!--#echo var=\"DATE_LOCAL\" --><!-- #include virtual=\"Not.html\" -->",
         {"/Inc/Top.HTML => /Inc/Top.HTML (include)", "Foot.HTML => Foot.HTML (include)",
          "Doc.HTML => Doc.HTML (include)", "Big.ZIP => Big.ZIP (include)",
          "/CGI-Bin/Counter.PL => /CGI-Bin/Counter.PL (include)"}},
        {"a stylesheet instruction",
         "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"Style.XSL\"?>"
         "<html><a href=\"A.html\"/></html>",
         {"Style.XSL => Style.XSL (pi)", "A.html => A.html (attr)"}},
        {"a conditional comment is read as markup",
         "<!--[if lt IE 7]><script src=\"Js/IE6.JS\"></script>"
         "<link href=\"Css/IE.CSS\"><![endif]--><a href=\"A.html\">",
         {"Js/IE6.JS => Js/IE6.JS (attr)", "Css/IE.CSS => Css/IE.CSS (attr)",
          "A.html => A.html (attr)"}},
        {"object parameters, in any order, and a CAB codebase",
         "<object codebase=\"Controls/Player.CAB#version=6,0,0,0\" classid=\"clsid:6BF5\">"
         "<param value=\"Media/Intro.SWF\" name=\"Movie\"><param name=\"quality\" value=\"high\">"
         "<param name=\"FileName\" value=\"Media/Song.WMA\"></object>",
         {"Controls/Player.CAB#version=6,0,0,0 => Controls/Player.CAB#version=6,0,0,0 (codebase)",
          "clsid:6BF5 => clsid:6BF5 (attr)", "Media/Intro.SWF => Media/Intro.SWF (param)",
          "Media/Song.WMA => Media/Song.WMA (param)"}},
        {"old attributes, ping and profile lists",
         "<html manifest=\"Site.APPCACHE\"><head profile=\"P1.html P2.html\">"
         "<img lowsrc=\"Lo.GIF\" dynsrc=\"Clip.AVI\"><a ping=\"/Track.CGI /T2.CGI\" href=\"x\">",
         {"Site.APPCACHE => Site.APPCACHE (attr)", "P1.html => P1.html (attr)",
          "P2.html => P2.html (attr)", "Lo.GIF => Lo.GIF (attr)", "Clip.AVI => Clip.AVI (attr)",
          "/Track.CGI => /Track.CGI (attr)", "/T2.CGI => /T2.CGI (attr)", "x => x (attr)"}},
        {"meta content only where the name says it is an address",
         "<meta content=\"Img/Card.PNG\" property=\"og:image\">"
         "<meta name=\"msapplication-TileImage\" content=\"Tile.PNG\">"
         "<meta name=\"description\" content=\"About.html\">",
         {"Img/Card.PNG => Img/Card.PNG (meta)", "Tile.PNG => Tile.PNG (meta)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(FileKind::Html, c.page), c.refs) << c.what;
}

TEST(SiteScanXml, StylesheetInstructionsAndXslIncludes)
{
    EXPECT_EQ(found(FileKind::Xml, "<?xml version=\"1.0\"?><?xml-stylesheet href='Feed.XSL' "
                                   "type='text/xsl'?><rss><a href=\"x.html\"/></rss>"),
              (Refs{"Feed.XSL => Feed.XSL (pi)"}));
    EXPECT_EQ(found(FileKind::Xsl,
                    "<xsl:stylesheet><xsl:import href=\"Base.XSL\"/><xsl:include href=\"Inc/"
                    "Common.XSL\"/><xsl:template match=\"/\"><a href=\"Index.HTML\">x</a>"
                    "</xsl:template></xsl:stylesheet>"),
              (Refs{"Base.XSL => Base.XSL (attr)", "Inc/Common.XSL => Inc/Common.XSL (attr)",
                    "Index.HTML => Index.HTML (attr)"}));
    EXPECT_EQ(found(FileKind::Svg, "<?xml-stylesheet href=\"Pic.CSS\"?><svg/>"),
              (Refs{"Pic.CSS => Pic.CSS (pi)"}));
}

// The urls are kept in blocks of the scan: many of them, one larger than a block, and one
// after a character reference that decodes to more bytes than it is written in, all read
// back as made once the scan has been moved.
TEST(SiteScanHtml, UrlsStayWhereTheyAreAsThePageGrowsAndTheScanMoves)
{
    std::string page;
    std::vector<std::string> urls;
    for (int k = 0; k < 3000; ++k) {
        std::string url = "Folder" + std::to_string(k) + "/Page.html";
        if (k == 1500)
            url = "Big/" + std::string(20000, 'x') + ".png";
        page += "<a href=\"" + url + "\">" + std::to_string(k) + "</a>\n";
        urls.push_back(url);
    }
    page += "<img src=\"Caf&eacute;.png\">";
    urls.push_back("Caf\xC3\xA9.png");
    PageScan scan = scanPage(FileKind::Html, page);
    const PageScan moved = std::move(scan);
    ASSERT_EQ(moved.references.size(), urls.size());
    for (std::size_t k = 0; k < urls.size(); ++k)
        ASSERT_EQ(moved.references[k].url, urls[k]) << k;
}

TEST(SiteScanSvg, AttributesStylesAndScripts)
{
    const std::string svg =
        "<?xml version=\"1.0\"?>\n<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
        "<title>A <b> title</title>"
        "<style><![CDATA[ rect { fill: url(Pat.svg#P) } ]]></style>"
        "<image xlink:href=\"Img/A.PNG\" style=\"mask:url(M.svg)\"/><use href=\"#Sym\"/>"
        "<script><![CDATA[ if (a < b) load('X.js') ]]></script></svg>";
    EXPECT_EQ(found(FileKind::Svg, svg),
              (Refs{"Pat.svg#P => Pat.svg#P (url)", "Img/A.PNG => Img/A.PNG (attr)",
                    "M.svg => M.svg (url)", "#Sym => #Sym (attr)"}));
    // Its script is in a CDATA section: kept whole for the listing.
    const PageScan scan = scanPage(FileKind::Svg, svg);
    ASSERT_EQ(scan.scriptNotes.size(), 1u);
    EXPECT_EQ(scan.scriptNotes[0].text, " if (a < b) load('X.js') ");
}

TEST(SiteScanHtml, OtherKindsGiveNothing)
{
    EXPECT_TRUE(scanPage(FileKind::Script, "<a href=x>").references.empty());
    EXPECT_TRUE(scanPage(FileKind::Other, "<a href=x>").references.empty());
    EXPECT_EQ(found(FileKind::Script, "f('A/B.gif', 'x' + 'C.gif') && g(\"D.gif\")"),
              (Refs{"A/B.gif => A/B.gif (script)", "D.gif => D.gif (script)"}));
}
