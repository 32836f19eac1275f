// The tokenizer with the tree rules against the html5lib tree-construction cases that
// decide raw text, RCDATA, script data, plaintext and foreign content: every element with
// attributes in the tree is a tag the scanner reads, and it reads no other.
#include <gtest/gtest.h>

#include "site/html_tokenizer.h"
#include "site/html_tree.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace nimbrel::site;

namespace {

using namespace std::string_view_literals;

struct TreeCase {
    std::string_view input;
    std::string_view elements;
};

const TreeCase kCases[] = {
#include "site/tree_conformance_cases.inc"
};

// The start tags with attributes the page's own parse reads, as the scanner's markup loop
// drives the tokenizer, in the form the cases give.
std::string elementsOf(std::string_view input)
{
    html::TreeRules rules(false, false);
    html::Tokenizer tokenizer(input);
    html::Tag tag;
    html::Opened opened;
    std::vector<std::string> found;
    while (tokenizer.next(tag)) {
        if (tag.endTag) {
            rules.endTag(tag);
        } else {
            if (!tag.attributes.empty()) {
                std::vector<std::string> names;
                for (const html::Attribute& a : tag.attributes)
                    names.push_back(html::normalizedName(a.name));
                std::sort(names.begin(), names.end());
                std::string line = html::normalizedName(tag.name) + " ";
                for (std::size_t k = 0; k < names.size(); ++k)
                    line += (k ? "," : "") + names[k];
                found.push_back(line);
            }
            rules.startTag(tag, opened);
            if (!opened.toNextTag && opened.content != html::Content::Markup)
                tokenizer.setTextState(opened.state, tag.name);
        }
        tokenizer.setCdataAllowed(rules.cdataAllowed());
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::string out;
    for (const std::string& line : found)
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

TEST(SiteHtmlTree, Html5libTreeConstructionCases)
{
    ASSERT_GT(std::size(kCases), 40u);
    for (const TreeCase& c : kCases)
        EXPECT_EQ(elementsOf(c.input), c.elements) << c.input;
}

}  // namespace
