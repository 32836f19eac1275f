#include <gtest/gtest.h>

#include "site/scan.h"

#include <string>
#include <vector>

using namespace nimbrel::site;

TEST(SiteLowerSegments, EachUnitKeepsItsStyle)
{
    const struct {
        const char* what;
        std::string raw;
        Origin origin;
        const char* charset;
        std::vector<int> segments;
        std::string lowered;
    } cases[] = {
        {"literal letters", "Docs/Intro.HTML", Origin::Attribute, "UTF-8", {0, 1},
         "docs/intro.html"},
        {"only the chosen segments", "../Docs/Pics/A.PNG", Origin::Attribute, "UTF-8", {2},
         "../Docs/pics/A.PNG"},
        {"root-relative: segment 0 is the empty one before '/'", "/Docs/A.html",
         Origin::Attribute, "UTF-8", {1}, "/docs/A.html"},
        {"query and fragment untouched", "A.HTML?Q=X#Top", Origin::Attribute, "UTF-8", {0},
         "a.html?Q=X#Top"},
        {"a '?' written as a reference ends the path too", "A&#63;B", Origin::Attribute,
         "UTF-8", {0}, "a&#63;B"},
        {"%-escapes keep their case and multi-byte escapes are lowered",
         "My%20File%C3%89%c3%89.HTML", Origin::Attribute, "UTF-8", {0},
         "my%20file%C3%A9%c3%a9.html"},
        {"ASCII %-escapes are lowered too", "%41%4A%4a.html", Origin::Attribute, "UTF-8", {0},
         "%61%6A%6a.html"},
        {"an escaped slash does not split", "A%2FB/C", Origin::Attribute, "UTF-8", {1},
         "A%2FB/c"},
        {"a backslash splits as '/' does and stays", "..\\Docs\\Pics/A.PNG",
         Origin::Attribute, "UTF-8", {2, 3}, "..\\Docs\\pics/a.png"},
        {"a backslash written as a reference splits too", "Docs&#92;A.PNG", Origin::Attribute,
         "UTF-8", {1}, "Docs&#92;a.png"},
        {"an escaped backslash does not split", "Docs%5CA.PNG", Origin::Attribute, "UTF-8",
         {1}, "Docs%5CA.PNG"},
        {"a CSS-escaped backslash splits", "Docs\\\\A.PNG", Origin::CssUrl, "UTF-8", {1},
         "Docs\\\\a.png"},
        {"a lone %-escaped byte stays", "%C9t%E9", Origin::Attribute, "UTF-8", {0}, "%C9t%E9"},
        {"numeric references keep hex or decimal and their digit case",
         "&#x41;&#X4A;&#201;&#xc9&#65;.html", Origin::Attribute, "UTF-8", {0},
         "&#x61;&#X6A;&#233;&#xe9&#97;.html"},
        {"named references become their lower-case twin or a number",
         "&Eacute;&AElig;&Alpha;&amp;&Omega;.html", Origin::Attribute, "UTF-8", {0},
         "&eacute;&aelig;&alpha;&amp;&omega;.html"},
        {"literal UTF-8", "\xC3\x89t\xC3\xA9/\xC3\x84", Origin::Attribute, "UTF-8", {0},
         "\xC3\xA9t\xC3\xA9/\xC3\x84"},
        {"literal windows-1252", "\xC9t\xE9/\x8A", Origin::Attribute, "windows-1252", {0, 1},
         "\xE9t\xE9/\x9A"},
        {"a letter whose lower case the encoding cannot spell", "\xA9" "A", Origin::Attribute,
         "ISO-8859-2", {0}, "\xB9" "a"},
        {"CSS escapes stay escapes", "\\41 \\000042\\43\\E9 .PNG", Origin::CssUrl, "UTF-8", {0},
         "\\61 \\000062\\63\\E9 .png"},
        {"an escaped non-hex letter", "\\G.PNG", Origin::CssImport, "UTF-8", {0}, "\\g.png"},
        {"a style attribute's character reference in CSS", "Caf&Eacute;/&AMPX", Origin::CssUrl,
         "UTF-8", {0, 1}, "caf&eacute;/&ampx"},
        {"nothing to lower", "a/b.html", Origin::Attribute, "UTF-8", {0, 1}, "a/b.html"},
        {"invalid UTF-8 bytes are kept", "A\xFF" "B", Origin::Attribute, "UTF-8", {0},
         "a\xFF" "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lowerSegments(c.raw, c.origin, c.charset, c.segments), c.lowered) << c.what;
}

TEST(SiteLowerSegments, RoundTripWithTheScanner)
{
    // What the planner does: scan, then rewrite each reference's bytes in place.
    const std::string page =
        "<a href=\" Docs/Read%20Me.HTML?Q=A#Top \">x</a><img srcset=\"Img/A.PNG 1x,Img/B.PNG 2x\">";
    const PageScan scan = scanPage(FileKind::Html, page);
    ASSERT_EQ(scan.references.size(), 3u);
    std::string out = page;
    for (auto it = scan.references.rbegin(); it != scan.references.rend(); ++it)
        out.replace(it->offset, it->length,
                    lowerSegments(page.substr(it->offset, it->length), it->origin, scan.charset,
                                  {0, 1}));
    EXPECT_EQ(out, "<a href=\" docs/read%20me.html?Q=A#Top \">x</a>"
                   "<img srcset=\"img/a.png 1x,img/b.png 2x\">");
}

TEST(SiteLowerSegments, PercentDecoded)
{
    EXPECT_EQ(percentDecoded("My%20File%C3%89%zz%4"), "My File\xC3\x89%zz%4");
    EXPECT_EQ(percentDecoded("%2f%2F"), "//");
}
