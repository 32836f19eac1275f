#include <gtest/gtest.h>

#include "engine/case_rules.h"

namespace nimbrel {
namespace {

TEST(LowerName, LowersEveryLetterAndKeepsTheRest)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"C:\\Docs\\REPORT.DOC", "c:\\docs\\report.doc"},
        {"photo.jpg", "photo.jpg"},
        {"", ""},
        {"Index.Html", "index.html"},
        {"MY FILE (2)-V1.TXT", "my file (2)-v1.txt"},
        {"ÄRGER.TXT", "ärger.txt"},
        {"ΣΟΦΙΑ", "σοφια"},          // simple mapping: no final-sigma rule
        {"İSTANBUL", "istanbul"},     // U+0130 maps to plain i, one code point for one
        {"Ⱥ", "ⱥ"},                   // two bytes become three
        {"A\xff" "B\xc3", "a\xff" "b\xc3"},  // bytes that are not UTF-8 stay as they are
    };
    for (const auto& c : cases)
        EXPECT_EQ(LowerName(c.in), c.out) << c.in;
}

TEST(HasLowerLead, LooksAtTheFirstTwoCharactersOnly)
{
    const struct {
        std::string name;
        bool lowerLead;
    } cases[] = {
        {"README.TXT", false}, {"A.TXT", false},     {"AB-cd.txt", false}, {"12.DOC", false},
        {"_X.TXT", false},     {"ReadMe.txt", true}, {"rEADME.TXT", true}, {"1a.txt", true},
        {"_x.TXT", true},      {"readme.txt", true}, {"aBC.TXT", true},    {"X1b.TXT", false},
        {"A", false},          {"a", true},          {"", false},          {"ÉCOLE", false},
        {"éCOLE", true},       {"Σσ", true},         {"\xff\xfe", false},  {"\xff" "a", true},
        {"漢字", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasLowerLead(c.name), c.lowerLead) << c.name;
}

TEST(IsLowerChar, MissingAndNonLetterCharactersAreNotLowerCase)
{
    EXPECT_TRUE(IsLowerChar("a"));
    EXPECT_TRUE(IsLowerChar("ß"));
    EXPECT_FALSE(IsLowerChar(""));
    EXPECT_FALSE(IsLowerChar("A"));
    EXPECT_FALSE(IsLowerChar("1"));
    EXPECT_FALSE(IsLowerChar(" "));
    EXPECT_FALSE(IsLowerChar("\xe9"));  // a lone windows-1252 byte is no UTF-8 letter
}

TEST(RootList, ComparesExactly)
{
    const std::vector<std::string> roots = {"/", "/media/ann/STICK"};
    EXPECT_TRUE(isInRootList("/", roots));
    EXPECT_TRUE(isInRootList("/media/ann/STICK", roots));
    EXPECT_FALSE(isInRootList("/media/ann/stick", roots));
    EXPECT_FALSE(isInRootList("/media/ann/STICK/", roots));
    EXPECT_FALSE(isInRootList("//", roots));
    EXPECT_FALSE(isInRootList("", roots));
}

}  // namespace
}  // namespace nimbrel
