// The script tokenizer against the esprima fixtures' tokens, and the cases that decide
// what site mode reads in a script.
#include <gtest/gtest.h>

#include "site/js_tokenizer.h"

#include <string>

using namespace nimbrel::site;

namespace {

using namespace std::string_view_literals;

struct ConformanceCase {
    std::string_view name;
    bool module;
    std::string_view source;
    std::string_view tokens;
};

const ConformanceCase kCases[] = {
#include "site/js_conformance_cases.inc"
};

// The tokens as the fixtures write them: kind letter and byte range, apart by spaces.
std::string described(std::string_view source, bool module, bool* ok = nullptr)
{
    std::vector<js::Token> tokens;
    const bool read = js::tokenize(source, module, tokens);
    if (ok)
        *ok = read;
    std::string out;
    for (const js::Token& t : tokens) {
        char kind = 'P';
        switch (t.kind) {
        case js::TokenKind::Name: kind = 'N'; break;
        case js::TokenKind::Number: kind = '0'; break;
        case js::TokenKind::Punctuator: kind = 'P'; break;
        case js::TokenKind::String: kind = 'S'; break;
        case js::TokenKind::RegExp: kind = 'R'; break;
        default: kind = 'T'; break;
        }
        if (!out.empty())
            out.push_back(' ');
        out += kind + std::to_string(t.begin) + "," + std::to_string(t.end);
    }
    return out;
}

}  // namespace

TEST(ScriptTokenizer, EsprimaFixtures)
{
    ASSERT_GT(std::size(kCases), 900u);
    for (const ConformanceCase& c : kCases)
        EXPECT_EQ(described(c.source, c.module), c.tokens) << c.name << "\n" << c.source;
}

TEST(ScriptTokenizer, WhatDecidesWhereLiteralsLie)
{
    struct Case {
        const char* what;
        std::string_view source;
        bool ok;
        std::string tokens;
    };
    const Case cases[] = {
        {"escapes of every kind stay inside their string", R"(a('\'B\x41\u0041\u{41}\/\\'))",
         true, "N0,1 P1,2 S2,27 P27,28"},
        {"a line continuation", "'A\\\nB'", true, "S0,6"},
        {"a raw line end ends no string", "'A\nB'", false, ""},
        {"a regular expression that looks like a path", "x = /Images\\/A.GIF/i;", true,
         "N0,1 P2,3 R4,20 P20,21"},
        {"division after a value", "a / 2 / b", true, "N0,1 P2,3 04,5 P6,7 N8,9"},
        {"a regular expression after if (...)", "if (a) /B.gif/.test(c)", true,
         "N0,2 P3,4 N4,5 P5,6 R7,14 P14,15 N15,19 P19,20 N20,21 P21,22"},
        {"a block's end, then a regular expression", "{}\n/A.gif/", true, "P0,1 P1,2 R3,10"},
        {"an object's end, then division", "x = {} / 2", true, "N0,1 P2,3 P4,5 P5,6 P7,8 09,10"},
        {"comments hold no strings", "// 'A.gif'\n/* \"B.gif\" */ c", true, "N25,26"},
        {"HTML-like comments in a classic script", "<!--\nf('A.gif')\n-->\n", true,
         "N5,6 P6,7 S7,14 P14,15"},
        {"...operators in a module", "a<!--b", true, "N0,1 P1,2 P2,3 P3,5 N5,6"},
        {"a template with a substitution", "`A/${b}/C.gif`", true, "T0,5 N5,6 T6,14"},
        {"a template inside a substitution", "`${`B.gif`}`", true, "T0,3 T3,10 T10,12"},
        {"a string that does not end", "f('A.gif)", false, ""},
        {"a comment that does not end", "/* f('A.gif')", false, ""},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const bool module = std::string_view(c.what).find("module") != std::string_view::npos;
        const std::string tokens = described(c.source, module, &ok);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (c.ok)
            EXPECT_EQ(tokens, c.tokens) << c.what;
    }
}
