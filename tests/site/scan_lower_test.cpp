#include <gtest/gtest.h>

#include "engine/case_rules.h"
#include "site/address.h"
#include "site/charset.h"
#include "site/scan.h"

#include <string>
#include <vector>

using namespace nimbrel::site;

namespace {

// `raw` read as a whole address, with the path segments numbered in `lower` (split at '/'
// and '\\' up to the first '?' or '#', as the resolver splits) written in lower case.
std::string lowerSegments(const std::string& raw, Layers layers, const char* charsetName,
                          const std::vector<int>& lower)
{
    Charset charset(charsetName);
    TextStore urls;
    Reference ref;
    if (!makeReference(raw, 0, raw.size(), layers, Origin::Attribute, charset, urls, ref))
        return raw;
    const std::string path(ref.url.substr(0, ref.url.find_first_of("?#")));
    std::vector<std::string> names;
    std::vector<Respelling> respellings;
    std::size_t start = 0;
    for (int number = 0;; ++number) {
        const std::size_t slash = path.find_first_of("/\\", start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        for (int n : lower)
            if (n == number)
                respellings.push_back({start, end, {}});
        names.push_back(nimbrel::LowerName(percentDecoded(path.substr(start, end - start))));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::size_t k = 0;
    for (int number = 0; number < static_cast<int>(names.size()); ++number)
        for (int n : lower)
            if (n == number)
                respellings[k++].name = names[static_cast<std::size_t>(number)];
    std::string out;
    EXPECT_TRUE(respellAddress(std::string_view(raw).substr(ref.offset, ref.length), layers,
                               charset, respellings.data(), respellings.size(), out))
        << raw;
    return raw.substr(0, ref.offset) + out + raw.substr(ref.offset + ref.length);
}

}  // namespace

TEST(SiteLowerSegments, EachUnitKeepsItsStyle)
{
    const struct {
        const char* what;
        std::string raw;
        Layers origin;
        const char* charset;
        std::vector<int> segments;
        std::string lowered;
    } cases[] = {
        {"literal letters", "Docs/Intro.HTML", Layers::Markup, "UTF-8", {0, 1},
         "docs/intro.html"},
        {"only the chosen segments", "../Docs/Pics/A.PNG", Layers::Markup, "UTF-8", {2},
         "../Docs/pics/A.PNG"},
        {"root-relative: segment 0 is the empty one before '/'", "/Docs/A.html",
         Layers::Markup, "UTF-8", {1}, "/docs/A.html"},
        {"query and fragment untouched", "A.HTML?Q=X#Top", Layers::Markup, "UTF-8", {0},
         "a.html?Q=X#Top"},
        {"a '?' written as a reference ends the path too", "A&#63;B", Layers::Markup,
         "UTF-8", {0}, "a&#63;B"},
        {"%-escapes keep their case and multi-byte escapes are lowered",
         "My%20File%C3%89%c3%89.HTML", Layers::Markup, "UTF-8", {0},
         "my%20file%C3%A9%c3%a9.html"},
        {"ASCII %-escapes are lowered too", "%41%4A%4a.html", Layers::Markup, "UTF-8", {0},
         "%61%6A%6a.html"},
        {"an escaped slash does not split", "A%2FB/C", Layers::Markup, "UTF-8", {1},
         "A%2FB/c"},
        {"a backslash splits as '/' does and stays", "..\\Docs\\Pics/A.PNG",
         Layers::Markup, "UTF-8", {2, 3}, "..\\Docs\\pics/a.png"},
        {"a backslash written as a reference splits too", "Docs&#92;A.PNG", Layers::Markup,
         "UTF-8", {1}, "Docs&#92;a.png"},
        {"an escaped backslash does not split", "Docs%5CA.PNG", Layers::Markup, "UTF-8",
         {1}, "Docs%5CA.PNG"},
        {"a CSS-escaped backslash splits", "Docs\\\\A.PNG", Layers::StyleSheet, "UTF-8", {1},
         "Docs\\\\a.png"},
        {"a lone %-escaped byte stays", "%C9t%E9", Layers::Markup, "UTF-8", {0}, "%C9t%E9"},
        {"numeric references keep hex or decimal and their digit case",
         "&#x41;&#X4A;&#201;&#xc9&#65;.html", Layers::Markup, "UTF-8", {0},
         "&#x61;&#X6A;&#233;&#xe9&#97;.html"},
        {"named references become their lower-case twin or a number",
         "&Eacute;&AElig;&Alpha;&amp;&Omega;.html", Layers::Markup, "UTF-8", {0},
         "&eacute;&aelig;&alpha;&amp;&omega;.html"},
        {"literal UTF-8", "\xC3\x89t\xC3\xA9/\xC3\x84", Layers::Markup, "UTF-8", {0},
         "\xC3\xA9t\xC3\xA9/\xC3\x84"},
        {"literal windows-1252", "\xC9t\xE9/\x8A", Layers::Markup, "windows-1252", {0, 1},
         "\xE9t\xE9/\x9A"},
        {"a letter whose lower case the encoding cannot spell", "\xA9" "A", Layers::Markup,
         "ISO-8859-2", {0}, "\xB9" "a"},
        {"CSS escapes stay escapes", "\\41 \\000042\\43\\E9 .PNG", Layers::StyleSheet, "UTF-8", {0},
         "\\61 \\000062\\63\\E9 .png"},
        {"an escaped non-hex letter", "\\G.PNG", Layers::StyleSheet, "UTF-8", {0}, "\\g.png"},
        {"a style attribute's character reference in CSS", "Caf&Eacute;/&AMPX", Layers::StyleAttribute,
         "UTF-8", {0, 1}, "caf&eacute;/&ampx"},
        {"nothing to lower", "a/b.html", Layers::Markup, "UTF-8", {0, 1}, "a/b.html"},
        {"invalid UTF-8 bytes are kept", "A\xFF" "B", Layers::Markup, "UTF-8", {0},
         "a\xFF" "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lowerSegments(c.raw, c.origin, c.charset, c.segments), c.lowered) << c.what;
}

TEST(SiteLowerSegments, PercentDecoded)
{
    EXPECT_EQ(percentDecoded("My%20File%C3%89%zz%4"), "My File\xC3\x89%zz%4");
    EXPECT_EQ(percentDecoded("%2f%2F"), "//");
}
