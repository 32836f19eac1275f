// The text box's line rule and the two encodings, without a window or a disk.
#include <gtest/gtest.h>

#include "viewer/text_codec.h"

namespace nimbrel {
namespace {

// A CR LF pair or a lone CR ends a line and comes out as CR LF, while a lone LF counts as text. A
// last line left open is closed: "one\ntwo\n" holds no CR, so it is one open line and gains CR LF
// after its final LF. Only the empty file gains nothing.
TEST(LineRule, EveryLineEndsInCrLf)
{
    // The NUL row passes explicit lengths because building a std::string from a bare literal stops
    // at the first NUL; 5 counts a, NUL, b, CR and LF.
    const struct {
        const char* what;
        std::string file, text;
    } cases[] = {
        {"empty file", "", ""},
        {"one empty line", "\r\n", "\r\n"},
        {"CR LF ends, final one present", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"no final line end", "one\r\ntwo", "one\r\ntwo\r\n"},
        {"lone CR", "one\rtwo\r", "one\r\ntwo\r\n"},
        {"lone CR, last line open", "one\rtwo", "one\r\ntwo\r\n"},
        {"lone LF stays inside the line", "one\ntwo\n", "one\ntwo\n\r\n"},
        {"LF CR: the LF stays, the CR ends", "one\n\rtwo", "one\n\r\ntwo\r\n"},
        {"CR CR LF: an empty line", "one\r\r\ntwo", "one\r\n\r\ntwo\r\n"},
        {"mixed", "a\r\nb\rc\nd\r\n\re", "a\r\nb\r\nc\nd\r\n\r\ne\r\n"},
        {"file of one CR", "\r", "\r\n"},
        {"file of one LF", "\n", "\n\r\n"},
        {"NUL bytes are text", std::string("a\0b", 3), std::string("a\0b\r\n", 5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyLineRule(c.file), c.text) << c.what;
}

// One malformed sequence anywhere turns the whole input into windows-1252, even after a long valid
// run.
TEST(Encoding, ValidUtf8IsUtf8AndAnythingElseWindows1252)
{
    // F4 8F BF BF is U+10FFFF, the last code point; F4 90 80 80 would be U+110000, so it fails
    // although its bytes have the right shape.
    const struct {
        const char* what;
        std::string bytes;
        TextEncoding expected;
    } cases[] = {
        {"empty", "", TextEncoding::Utf8},
        {"ASCII", "<html>PLAIN</html>\r\n", TextEncoding::Utf8},
        {"accents", "Ça été", TextEncoding::Utf8},
        {"four-byte character after a long ASCII run", std::string(40, 'x') + "\xF0\x9F\x98\x80",
         TextEncoding::Utf8},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", TextEncoding::Utf8},
        {"windows-1252 accent", "caf\xE9", TextEncoding::Windows1252},
        {"sequence cut short at the end", "abc\xC3", TextEncoding::Windows1252},
        {"sequence cut short after a long ASCII run", std::string(20, 'x') + "\xE2\x82" + "x",
         TextEncoding::Windows1252},
        {"overlong slash", "\xC0\xAF", TextEncoding::Windows1252},
        {"overlong three-byte", "\xE0\x80\xAF", TextEncoding::Windows1252},
        {"surrogate", "\xED\xA0\x80", TextEncoding::Windows1252},
        {"past U+10FFFF", "\xF4\x90\x80\x80", TextEncoding::Windows1252},
        {"lone continuation byte", "\x80", TextEncoding::Windows1252},
        {"FF byte", "\xFF", TextEncoding::Windows1252},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detectEncoding(c.bytes), c.expected) << c.what;
}

TEST(Windows1252, DecodesToTheCodePageCharacters)
{
    // A hex escape swallows every hex digit after it, so a letter from a to f directly behind one
    // needs a split literal.
    EXPECT_EQ(decodeText("\x93Quote\x94 \x80 \x85 \xC9t\xE9 \x8A\x9F \xA0\xFF", TextEncoding::Windows1252),
              "“Quote” € … Été ŠŸ \u00A0ÿ");
    // The undefined bytes stand for the C1 control characters of the same number.
    EXPECT_EQ(decodeText("\x81\x8D\x8F\x90\x9D", TextEncoding::Windows1252),
              "\u0081\u008D\u008F\u0090\u009D");
}

TEST(Windows1252, EveryByteRoundTrips)
{
    std::string all;
    // The counter is an int because an 8-bit unsigned one would wrap before reaching 256 and never
    // end the loop.
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string text = decodeText(all, TextEncoding::Windows1252);
    EXPECT_TRUE(isValidUtf8(text));
    std::string back;
    // Stops here on refusal, since comparing the output would then mean nothing.
    ASSERT_TRUE(encodeText(text, TextEncoding::Windows1252, back));
    EXPECT_EQ(back, all);
}

TEST(Windows1252, RefusesWhatItCannotStore)
{
    std::string out;
    EXPECT_FALSE(encodeText("arrow →", TextEncoding::Windows1252, out));
    // Storing this as byte 0x80 would read back as the euro sign, a different character.
    EXPECT_FALSE(encodeText("\u0080", TextEncoding::Windows1252, out));  // 0x80 is the euro sign
    // Byte FF never occurs in UTF-8, so the input is refused even though the code page has a
    // character at 0xFF.
    EXPECT_FALSE(encodeText("bad \xFF byte", TextEncoding::Windows1252, out));
    // UTF-8 holds anything, bytes that are not UTF-8 included.
    ASSERT_TRUE(encodeText("arrow → \xFF", TextEncoding::Utf8, out));
    EXPECT_EQ(out, "arrow → \xFF");
}

TEST(Utf8, DecodesAsItIs)
{
    EXPECT_EQ(decodeText("Ça été\r\n", TextEncoding::Utf8), "Ça été\r\n");
}

}  // namespace
}  // namespace nimbrel
