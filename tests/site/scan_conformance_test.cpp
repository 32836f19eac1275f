// The HTML tokenizer against the html5lib tokenizer cases about tags and attributes.
#include <gtest/gtest.h>

#include "site/charset.h"
#include "site/html_tokenizer.h"

#include <string>

using namespace nimbrel::site;

namespace {

using namespace std::string_view_literals;

struct ConformanceCase {
    std::string_view input;
    char state;
    std::string_view lastStartTag;
    std::string_view tags;
};

const ConformanceCase kCases[] = {
#include "site/scan_conformance_cases.inc"
};

// An attribute value as HTML reads it: character references decoded, CR LF and CR as LF,
// U+0000 as U+FFFD. The input is UTF-8.
std::string decodedValue(std::string_view raw)
{
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        char32_t first, second;
        const std::size_t length =
            raw[i] == '&' ? html::characterReference(raw, i, first, second) : 0;
        if (length) {
            appendUtf8(first, out);
            if (second)
                appendUtf8(second, out);
            i += length;
        } else if (raw[i] == '\r') {
            out.push_back('\n');
            i += i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
        } else if (raw[i] == '\0') {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.push_back(raw[i++]);
        }
    }
    return out;
}

std::string tagsOf(const ConformanceCase& c)
{
    const std::string_view input = c.input;  // may hold U+0000
    html::Tokenizer tokenizer(input);
    switch (c.state) {
    case 'P': tokenizer.setTextState(html::TextState::PlainText); break;
    case 'C': tokenizer.setTextState(html::TextState::RcData, c.lastStartTag); break;
    case 'R': tokenizer.setTextState(html::TextState::RawText, c.lastStartTag); break;
    case 'S': tokenizer.setTextState(html::TextState::ScriptData, c.lastStartTag); break;
    default: break;
    }
    std::string out;
    html::Tag tag;
    while (tokenizer.next(tag)) {
        if (!out.empty())
            out.push_back('\n');
        out += tag.endTag ? "</" : "<";
        out += html::normalizedName(tag.name);
        if (tag.endTag)
            continue;
        for (const html::Attribute& a : tag.attributes) {
            out += "\x1f" + html::normalizedName(a.name) + "=";
            out += decodedValue(input.substr(a.valueOffset, a.valueLength));
        }
        if (tag.selfClosing)
            out += "\x1f/";
    }
    return out;
}

}  // namespace

TEST(SiteHtmlTokenizer, Html5libTokenizerCases)
{
    int failures = 0;
    for (const ConformanceCase& c : kCases) {
        const std::string got = tagsOf(c);
        if (got != c.tags && ++failures <= 20)
            ADD_FAILURE() << "input: " << c.input << "\nstate: " << c.state
                          << "\nexpected: " << c.tags << "\ngot: " << got;
    }
    EXPECT_EQ(failures, 0) << "of " << std::size(kCases) << " cases";
}
