#include <gtest/gtest.h>

#include "site/scan.h"

#include <string>
#include <vector>

using namespace nimbrel::site;

namespace {

std::vector<std::string> found(const std::string& css)
{
    const PageScan scan = scanPage(FileKind::Css, css);
    std::vector<std::string> out;
    for (const Reference& r : scan.references) {
        EXPECT_LE(r.offset + r.length, css.size());
        out.push_back(css.substr(r.offset, r.length) + " => " + std::string(r.url) +
                      (r.origin == Origin::CssImport ? " (import)" : ""));
    }
    return out;
}

}  // namespace

TEST(SiteScanCss, UrlsImportsCommentsAndEscapes)
{
    const struct {
        const char* what;
        std::string css;
        std::vector<std::string> refs;
    } cases[] = {
        {"unquoted, double and single quotes",
         "a{b:url(A.png)} c{d:url( \"B C.png\" )} e{f:URL('D.png')}",
         {"A.png => A.png", "B C.png => B C.png", "D.png => D.png"}},
        {"spaces inside an unquoted url", "a{b:url(  Img/A.png  )}", {"Img/A.png => Img/A.png"}},
        {"both forms of @import", "@import \"One.css\";\n@import url(Two.css) screen;\n"
                                  "@IMPORT 'Three.css';",
         {"One.css => One.css (import)", "Two.css => Two.css", "Three.css => Three.css (import)"}},
        {"comments hide references, and one between @import and its string",
         "/* url(No.png) @import \"No.css\"; */ @import /* x */ \"Yes.css\";",
         {"Yes.css => Yes.css (import)"}},
        {"strings and other functions are not urls",
         "a{content:\"url(No.png)\"} b{x:foourl(No2.png)} c{x:my-url(No3.png)} d{x:1url(No4.png)}"
         " #url(No5.png) {}",
         {}},
        {"escapes in the address are decoded, the span keeps them",
         "a{b:url(My\\ File.png)} c{d:url(\"\\41 bc.png\")} e{f:url(x\\).png)}",
         {"My\\ File.png => My File.png", "\\41 bc.png => Abc.png", "x\\).png => x).png"}},
        {"an escaped function name is url too", "a{b:\\75rl(E.png)} c{d:u\\RL(F.png)}",
         {"E.png => E.png", "F.png => F.png"}},
        {"a line continuation inside a string", "a{b:url(\"Long\\\nName.png\")}",
         {"Long\\\nName.png => LongName.png"}},
        {"bad urls and broken strings give nothing",
         "a{b:url(No Good.png)} c{d:url(No\"x.png)} g{h:url(Ok.png)} e{f:url(\"Broken\n.png\")}",
         {"Ok.png => Ok.png"}},
        {"a string that is not after @import", "@media print { a { x: \"No.css\" } }", {}},
        {"unterminated url at the end", "a{b:url(End.png", {"End.png => End.png"}},
        {"empty addresses", "a{b:url()} c{d:url(\"\")} @import '';", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(c.css), c.refs) << c.what;
}

TEST(SiteScanCss, CharsetRule)
{
    const std::string css = "@charset \"windows-1252\";\na{b:url(Caf\xE9.png)}";
    const PageScan scan = scanPage(FileKind::Css, css);
    EXPECT_EQ(scan.charset, "windows-1252");
    ASSERT_EQ(scan.references.size(), 1u);
    EXPECT_EQ(scan.references[0].url, "Caf\xC3\xA9.png");
}
