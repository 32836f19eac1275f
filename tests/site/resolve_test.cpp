// Walking a site and resolving references against it, without the page scanner.
#include <gtest/gtest.h>

#include <unistd.h>

#include "site/resolve.h"
#include "site/scan_chars.h"
#include "site/walk.h"
#include "support/temp_dir.h"

namespace nimbrel::site {
namespace {

using test::TempDir;

const Entry* entryAt(const SiteTree& tree, const std::string& path)
{
    for (const Entry& entry : tree.entries)
        if (entry.path == path)
            return &entry;
    return nullptr;
}

int indexOf(const SiteTree& tree, const std::string& path)
{
    const Entry* entry = entryAt(tree, path);
    return entry ? static_cast<int>(entry - tree.entries.data()) : -1;
}

TEST(SiteWalk, ListsNamesAsBytesAndNeverFollowsLinks)
{
    TempDir dir;
    dir.createFile("Site/Docs/Intro.HTML");
    dir.createFile("Site/CAF\xC9.html");  // not valid UTF-8
    dir.createFile("Site/.Hidden/Inner.html");
    dir.createFile("Elsewhere/Deep.html");
    ASSERT_EQ(::symlink(dir.path("Elsewhere").c_str(), dir.path("Site/Link").c_str()), 0);

    const SiteTree tree = walkSite(dir.path("Site"));
    EXPECT_TRUE(tree.problems.empty());
    std::vector<std::string> paths;
    for (const Entry& entry : tree.entries)
        paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"", ".Hidden", "CAF\xC9.html", "Docs", "Link",
                                               ".Hidden/Inner.html", "Docs/Intro.HTML"}));
    EXPECT_TRUE(entryAt(tree, "Link")->link);
    EXPECT_FALSE(entryAt(tree, "Link")->folder);
    EXPECT_TRUE(entryAt(tree, ".Hidden")->hidden);
    EXPECT_TRUE(entryAt(tree, ".Hidden/Inner.html")->hidden);
    EXPECT_EQ(entryAt(tree, "Docs/Intro.HTML")->kind, FileKind::Html);
}

TEST(SiteResolve, ReferencesOfAPage)
{
    TempDir dir;
    const std::string site = dir.createDir("Site");
    dir.createFile("Site/Index.html");
    dir.createFile("Site/Docs/Intro.HTML");
    dir.createFile("Site/Docs/Sub/Page.htm");
    dir.createFile("Site/Images/Logo.GIF");
    dir.createFile("Site/My File.html");
    dir.createFile("Site/CAF\xC9.html");
    dir.createFile("Site/Clash.html");
    dir.createFile("Site/clash.html");
    dir.createFile("Site/Link");
    dir.createFile("Site/Reference-Manual/AT@SQ[Z]^_.html");  // beside 'A' to 'Z' and 'a' to 'z'
    dir.createFile("Site/Long-Caf\xC9-Name.html");
    const SiteTree tree = walkSite(site);
    const int page = indexOf(tree, "Docs/Sub/Page.htm");
    const PageBase base = pageBase(tree, page, nullptr);

    struct Case {
        const char* url;
        Target target;
        const char* entry;  // Resolved: the entry's path
        std::vector<int> numbers;  // the segments that named entries
    } cases[] = {
        {"../Intro.html", Target::Resolved, "Docs/Intro.HTML", {1}},
        {"../../IMAGES/logo.gif", Target::Resolved, "Images/Logo.GIF", {2, 3}},
        {"/images/LOGO.gif?x=1#Top", Target::Resolved, "Images/Logo.GIF", {1, 2}},
        {"  /Docs/  ", Target::Resolved, "Docs", {1}},
        {"/docs/./sub//page.HTM", Target::Resolved, "Docs/Sub/Page.htm", {1, 3, 5}},
        {"/my%20file.html", Target::Resolved, "My File.html", {1}},
        {"/caf%c9.HTML", Target::Resolved, "CAF\xC9.html", {1}},
        {"/%2e%2e/Site/Index.html", Target::Resolved, "Index.html", {3}},
        {"../../../Site/Docs", Target::Resolved, "Docs", {4}},
        {"/Clash.html", Target::Resolved, "Clash.html", {1}},
        {"/CLASH.html", Target::Ambiguous, nullptr, {}},
        {"../../../Other/x.html", Target::Outside, nullptr, {}},
        {"../../..", Target::Outside, nullptr, {}},
        {"/Missing.html", Target::Broken, nullptr, {}},
        {"/Index.html/", Target::Broken, nullptr, {}},
        {"/Index.html/more", Target::Broken, nullptr, {}},
        {"#Top", Target::Empty, nullptr, {}},
        {"?q=1", Target::Empty, nullptr, {}},
        {"", Target::Empty, nullptr, {}},
        {"HTTP://Example.COM/Index.html", Target::External, nullptr, {}},
        {"//Host/Index.html", Target::External, nullptr, {}},
        {"mailto:Someone@Example.com", Target::External, nullptr, {}},
        {"javascript:Go()", Target::External, nullptr, {}},
        {"data:text/plain,Index.html", Target::External, nullptr, {}},
        // A backslash separates segments as '/' does, as browsers read it.
        {"..\\..\\IMAGES\\logo.gif", Target::Resolved, "Images/Logo.GIF", {2, 3}},
        {"../..\\Images/LOGO.gif", Target::Resolved, "Images/Logo.GIF", {2, 3}},
        {"\\images\\LOGO.gif", Target::Resolved, "Images/Logo.GIF", {1, 2}},
        {"/Docs\\", Target::Resolved, "Docs", {1}},
        {"/Index.html\\", Target::Broken, nullptr, {}},
        {"/Images%5CLogo.GIF", Target::Broken, nullptr, {}},  // an escaped one is part of a name
        {"\\\\Host\\Share\\Index.html", Target::External, nullptr, {}},
        // Dot segments go before anything is asked, whatever the segments they remove name.
        {"../Nope/../Intro.html", Target::Resolved, "Docs/Intro.HTML", {3}},
        {"../../Index.html/Docs/../..", Target::Resolved, "", {}},
        {"/Docs/Sub/..", Target::Resolved, "Docs", {1}},
        {"/Docs/.", Target::Resolved, "Docs", {1}},
        {"/Index.html/.", Target::Broken, nullptr, {}},
        {"/Index.html/..", Target::Resolved, "", {}},
        {"/\\Host/Index.html", Target::External, nullptr, {}},
        // Names longer than a machine word, lowered and searched eight bytes a step.
        {"/REFERENCE-manual/at@sq[z]^_.HTML?Query=Long#Fragment", Target::Resolved,
         "Reference-Manual/AT@SQ[Z]^_.html", {1, 2}},
        {"/reference-manual/at`sq{z}^_.html", Target::Broken, nullptr, {}},
        {"/reference-manual\\AT@SQ[Z]^_.HTML", Target::Resolved,
         "Reference-Manual/AT@SQ[Z]^_.html", {1, 2}},
        {"/LONG-CAF%c9-NAME.HTML", Target::Resolved, "Long-Caf\xC9-Name.html", {1}},
    };
    for (const Case& c : cases) {
        const Resolutions resolved = resolveReference(tree, base, c.url);
        const Resolution& r = resolved[0];
        EXPECT_EQ(r.target, c.target) << c.url;
        if (c.entry) {
            EXPECT_EQ(r.entry, indexOf(tree, c.entry)) << c.url;
        }
        std::vector<int> numbers;
        for (const NamedSegment& s : resolved.segments(0))
            numbers.push_back(s.number);
        if (c.target == Target::Resolved) {
            EXPECT_EQ(numbers, c.numbers) << c.url;
        }
    }
}

// A page's resolutions share one list of named segments, and the names decoded from
// %-escapes are kept with them: each reference keeps its own segments and spellings,
// however many come before it, and a list used again for another page holds that page's.
TEST(SiteResolve, APageResolvedIntoAListUsedAgain)
{
    TempDir dir;
    const std::string site = dir.createDir("Site");
    dir.createFile("Site/Docs/My File.html");
    dir.createFile("Site/Docs/CAF\xC9.html");
    dir.createFile("Site/Index.html");
    const SiteTree tree = walkSite(site);
    const int page = indexOf(tree, "Index.html");

    struct Case {
        std::string url;
        Target target;
        std::vector<std::string> spellings;
    };
    const std::vector<Case> kinds = {
        {"DOCS/My%20File.html", Target::Resolved, {"DOCS", "My File.html"}},
        {"Docs/caf%c9.HTML#top", Target::Resolved, {"Docs", "caf\xC9.HTML"}},
        {"Docs/Missing%20File.html", Target::Broken, {}},
        {"docs/./../Index.html", Target::Resolved, {"Index.html"}},
        {"http://example.com/Docs/", Target::External, {}},
    };
    Resolutions list;
    for (const std::size_t count : {std::size_t(2000), std::size_t(3)}) {
        std::vector<Case> cases;
        for (std::size_t k = 0; k < count; ++k)
            cases.push_back(kinds[k % kinds.size()]);
        std::vector<Reference> refs(cases.size());
        for (std::size_t k = 0; k < cases.size(); ++k)
            refs[k].url = cases[k].url;
        resolvePage(tree, page, refs, list);
        ASSERT_EQ(list.size(), cases.size());
        for (std::size_t k = 0; k < cases.size(); ++k) {
            EXPECT_EQ(list[k].target, cases[k].target) << k;
            std::vector<std::string> spellings;
            for (const NamedSegment& segment : list.segments(k))
                spellings.emplace_back(segment.spelling);
            ASSERT_EQ(spellings, cases[k].spellings) << k;
        }
    }
}

TEST(SiteResolve, SeparatorsAndPathEndsFoundAtAnyPlace)
{
    // Around the byte sought: its neighbours, and '/' and '\\' with the high bit set.
    const std::string noise = ".0\xAF\xDC]\x80\xFF" "a?#[";
    for (std::size_t size = 0; size < 40; ++size)
        for (std::size_t at = 0; at <= size; ++at)
            for (char sought : {'/', '\\'}) {
                std::string s;
                for (std::size_t k = 0; k < size; ++k)
                    s += noise[(k * 7 + size) % noise.size()];
                if (at < size)
                    s[at] = sought;
                for (std::size_t from = 0; from <= size; ++from)
                    EXPECT_EQ(findSeparator(s, from), s.find_first_of("/\\", from))
                        << size << ' ' << at << ' ' << from;
                EXPECT_EQ(findPathEnd(s), s.find_first_of("?#")) << size << ' ' << at;
                for (std::size_t from = 0; from <= size; from += 3)
                    EXPECT_EQ(findByte(s, sought, from), s.find(sought, from))
                        << size << ' ' << at << ' ' << from;
            }
}

TEST(SiteResolve, PlainAddressBytesEndAtTheFirstOtherByte)
{
    // Every byte value, at every place of one and two sixteen-byte blocks and their tails.
    for (int value = 0; value < 256; ++value)
        for (std::size_t size : {15u, 16u, 17u, 33u, 40u})
            for (std::size_t at = 0; at < size; ++at) {
                std::string s(size, 'a');
                s[at] = static_cast<char>(value);
                const bool plain = isIn(s[at], kPlainUrl);
                for (std::size_t from : {std::size_t{0}, at})
                    EXPECT_EQ(plainUrlEnd(s, from), plain ? size : at)
                        << value << ' ' << size << ' ' << at << ' ' << from;
            }
}

TEST(SiteResolve, BaseHref)
{
    TempDir dir;
    const std::string site = dir.createDir("Site");
    dir.createFile("Site/Index.html");
    dir.createFile("Site/Docs/Intro.HTML");
    const SiteTree tree = walkSite(site);
    const int page = indexOf(tree, "Index.html");
    struct Case {
        std::string base;
        const char* url;
        Target target;
        const char* entry;
    } cases[] = {
        {"DOCS/", "intro.html", Target::Resolved, "Docs/Intro.HTML"},
        {"docs/Whatever.html", "INTRO.html", Target::Resolved, "Docs/Intro.HTML"},
        {"/docs/", "../index.html", Target::Resolved, "Index.html"},
        {"http://Example.com/", "Docs/Intro.HTML", Target::External, nullptr},
        {"http://Example.com/", "/Docs/Intro.HTML", Target::External, nullptr},
        {"Nowhere/", "Intro.HTML", Target::Broken, nullptr},
        {"Docs/", "/Index.html", Target::Resolved, "Index.html"},
        {"DOCS\\Whatever.html", "INTRO.html", Target::Resolved, "Docs/Intro.HTML"},
        {"\\\\Host\\", "Docs/Intro.HTML", Target::External, nullptr},
        {"Docs/..", "Index.html", Target::Resolved, "Index.html"},
        {"Nope/../DOCS/", "intro.html", Target::Resolved, "Docs/Intro.HTML"},
        {"Docs/Sub/../Missing.html", "Intro.HTML", Target::Resolved, "Docs/Intro.HTML"},
    };
    for (const Case& c : cases) {
        const PageBase base = pageBase(tree, page, &c.base);
        const Resolution r = resolveReference(tree, base, c.url)[0];
        EXPECT_EQ(r.target, c.target) << c.base << " " << c.url;
        if (c.entry) {
            EXPECT_EQ(r.entry, indexOf(tree, c.entry)) << c.base << " " << c.url;
        }
    }
}

}  // namespace
}  // namespace nimbrel::site
