// Broken references grouped by what they name, as the terminal and the window's preview
// list them: one target per name (in any case), its references and the pages they are in.
#include <gtest/gtest.h>

#include "site/text_report.h"

namespace nimbrel::site {
namespace {

struct GroupCase {
    const char* name;
    std::vector<BrokenReference> broken;  // page, reference as written
    std::vector<std::string> lines;
};

class BrokenTargetsTest : public testing::TestWithParam<GroupCase> {};

TEST_P(BrokenTargetsTest, Lines)
{
    Plan plan;
    plan.broken = GetParam().broken;
    EXPECT_EQ(brokenTargetLines(plan), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenTargetsTest,
    testing::Values(
        GroupCase{"one", {{"Index.html", "Gone.html"}}, {"broken  Gone.html: 1 reference, in Index.html"}},
        // From pages in other folders, in other cases: one target, spelt as first written.
        GroupCase{"same target",
                  {{"Index.html", "docs/Gone.html"},
                   {"docs/A.html", "GONE.html#top"},
                   {"docs/A.html", "./gone.HTML"}},
                  {"broken  docs/Gone.html: 3 references in 2 pages, first in Index.html"}},
        // A page counts once for a target even when another page's references come
        // between its own.
        GroupCase{"pages apart",
                  {{"A.html", "x.html"},
                   {"B.html", "x.html"},
                   {"A.html", "X.html"},
                   {"B.html", "y.html"}},
                  {"broken  x.html: 3 references in 2 pages, first in A.html",
                   "broken  y.html: 1 reference, in B.html"}},
        // Targets in the order the plan first meets them.
        GroupCase{"order",
                  {{"A.html", "z.html"}, {"A.html", "b.html"}, {"B.html", "z.html"}},
                  {"broken  z.html: 2 references in 2 pages, first in A.html",
                   "broken  b.html: 1 reference, in A.html"}}),
    [](const testing::TestParamInfo<GroupCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

}  // namespace
}  // namespace nimbrel::site
