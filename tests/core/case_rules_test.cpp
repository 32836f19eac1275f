#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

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

// The program's own case table against ICU itself, over every code point: each one alone
// and after an ASCII capital, as it comes in a name. Surrogates cannot be written in UTF-8:
// their three bytes are no character and stay as they are.
TEST(CaseTable, AgreesWithIcuOnEveryCodePoint)
{
    int mismatches = 0;
    for (UChar32 c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
        char bytes[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(bytes), n, c);
        const std::string ch(bytes, static_cast<std::size_t>(n));
        const bool surrogate = U_IS_SURROGATE(c);
        std::string expected = ch;
        if (!surrogate) {
            n = 0;
            U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(bytes), n, u_tolower(c));
            expected.assign(bytes, static_cast<std::size_t>(n));
        }
        const bool lower = !surrogate && u_islower(c);
        if (LowerName(ch) != expected || LowerName("X" + ch) != "x" + expected ||
            IsLowerChar(ch) != lower) {
            ADD_FAILURE() << "code point U+" << std::hex << c;
            ++mismatches;
        }
    }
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
