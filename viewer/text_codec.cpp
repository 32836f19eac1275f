/*
 * Converts file bytes to UTF-8 text with uniform line ends, and such text back to bytes.
 * decodeSequence is the one judge of multi-byte sequences: isValidUtf8 uses it to pick the
 * encoding, encodeText to read characters back. kHighControls serves both directions, through the
 * table decodeText builds from it and by search in windows1252Byte. The chosen encoding is not
 * stored here, so the caller must keep it from decodeText to encodeText.
 */
#include "viewer/text_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace nimbrel {

namespace {

// windows-1252 bytes 0x80 to 0x9F. The five bytes the code page leaves undefined keep
// the C1 control character of the same number, so that they round-trip.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Writes one to three bytes: U+20AC becomes E2 82 AC. decodeText's table entries have room for
// three, so a code point past U+FFFF must not come here.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {  // the table holds nothing past U+FFFF
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Tests eight bytes at once by their top bits; the caller makes sure that eight are left. The copy
// allows `p` any alignment, and byte order does not matter because the mask is the same in each
// byte.
bool isAsciiWord(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// Decodes the sequence at `p` (a lead byte of 0x80 or more) into `c` and returns its
// length; 0 when it is not well-formed UTF-8.
std::size_t decodeSequence(const unsigned char* p, const unsigned char* end, char32_t& c)
{
    const unsigned char lead = p[0];
    const std::size_t left = static_cast<std::size_t>(end - p);
    // The bound is tested before the byte is read, so a sequence cut short by the end of the input
    // fails like one with a wrong byte.
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    // C0 and C1 could only encode values below 0x80, so leaving them out here rules out overlong
    // two-byte forms without a check on `c`.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!cont(1))
            return 0;
        c = (char32_t(lead & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        c = (char32_t(lead & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        // E0 80 80 would give 0, which needs one byte, and ED A0 80 would give U+D800; the lead
        // byte alone shows neither.
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            return 0;  // overlong, or a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        c = (char32_t(lead & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
            (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        // F0 80 80 80 would be overlong, and F4 90 80 80 would give 0x110000, just past the last
        // code point.
        if (c < 0x10000 || c > 0x10FFFF)
            return 0;
        return 4;
    }
    return 0;  // a continuation byte, an overlong two-byte lead, or F5 to FF
}

// The inverse of decodeText's table, or -1 where the code page has no byte for `c`. U+20AC gives
// 0x80, while U+0080 gives -1 because that slot holds the other character.
int windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == c)
            return 0x80 + i;
    return -1;
}

}  // namespace

bool isValidUtf8(std::string_view bytes)
{
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = p + bytes.size();
    while (p < end) {
        // Skips plain ASCII 16 bytes at a time. The length test must come first, since both word
        // tests read without a bound; the steps below take the tail and mixed stretches.
        if (end - p >= 16 && isAsciiWord(p) && isAsciiWord(p + 8)) {
            p += 16;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t c;
        const std::size_t n = decodeSequence(p, end, c);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

TextEncoding detectEncoding(std::string_view bytes)
{
    return isValidUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

// Looks for a CR without LF first. If there is none, the string is handed back with at most two
// bytes added; otherwise it is rebuilt line by line.
std::string applyLineRule(std::string bytes)
{
    if (bytes.empty())
        return bytes;
    // Every CR already followed by LF: the text keeps its bytes and only a missing final
    // line end is added.
    bool loneCr = false;
    for (const char* p = bytes.data(), *end = p + bytes.size();
         (p = static_cast<const char*>(std::memchr(p, '\r', end - p))) != nullptr; ++p) {
        // A CR that is the last byte counts as lone; testing for the end first keeps p[1] inside
        // the text.
        if (p + 1 == end || p[1] != '\n') {
            loneCr = true;
            break;
        }
    }
    if (!loneCr) {
        const std::size_t n = bytes.size();
        // A final LF alone is no line end, so "a\n" becomes "a\n\r\n", while "a\r\n" stays as it
        // is. The test of `n` guards the two index reads.
        if (n < 2 || bytes[n - 2] != '\r' || bytes[n - 1] != '\n')
            bytes += "\r\n";
        return bytes;
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 32 + 2);
    const std::size_t n = bytes.size();
    std::size_t start = 0;
    while (start < n) {
        const void* hit = std::memchr(bytes.data() + start, '\r', n - start);
        if (!hit) {
            out.append(bytes, start, n - start);  // the last line, without an end mark
            out += "\r\n";
            break;
        }
        const std::size_t cr = static_cast<const char*>(hit) - bytes.data();
        out.append(bytes, start, cr - start);
        out += "\r\n";
        // Steps over CR LF as one mark and over a lone CR as one byte: "a\rb" becomes
        // "a\r\nb\r\n". After a mark at the very end `start` equals `n`, so no extra empty line is
        // added.
        start = (cr + 1 < n && bytes[cr + 1] == '\n') ? cr + 2 : cr + 1;
    }
    return out;
}

// Works in two passes, one to measure the result and one to write it, so the output string is
// allocated once. Both passes must step through the input by the same rules, or `length` would not
// match what is written.
std::string decodeText(std::string bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return bytes;
    // Each byte's UTF-8 form, worked out once: its length, then up to three bytes.
    static const auto table = [] {
        struct Entry {
            unsigned char length;
            char bytes[3];
        };
        std::array<Entry, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::string utf8;
            // Only 0x80 to 0x9F go through kHighControls; the other bytes stand for the code point
            // of the same number.
            appendUtf8(utf8, b < 0x80 ? char32_t(b) : b < 0xA0 ? kHighControls[b - 0x80] : char32_t(b));
            t[b].length = static_cast<unsigned char>(utf8.size());
            utf8.copy(t[b].bytes, utf8.size());
        }
        return t;
    }();
    auto in = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = in + bytes.size();
    std::size_t length = bytes.size();
    for (auto p = in; p < end;) {
        if (end - p >= 8 && isAsciiWord(p)) {
            p += 8;
            continue;
        }
        // `length` began with one per input byte, so only the excess is added: 0x80 takes three
        // bytes and adds 2, 0xE9 takes two and adds 1.
        length += table[*p++].length - 1u;
    }
    std::string out(length + 2, '\0');  // room for the last character's three-byte copy
    char* o = out.data();
    for (auto p = in; p < end;) {
        if (end - p >= 8 && isAsciiWord(p)) {
            std::memcpy(o, p, 8);
            o += 8;
            p += 8;
            continue;
        }
        const auto& entry = table[*p++];
        // Copies three bytes whatever the length, which avoids a branch. `o` moves on by the real
        // length only, so the next character overwrites the surplus and the final resize cuts off
        // what is left.
        std::memcpy(o, entry.bytes, 3);
        o += entry.length;
    }
    out.resize(length);
    return out;
}

// Stops at the first character that does not fit, leaving in `out` what was converted so far.
// `text` must not be a view of `out`, which is cleared before the reading starts.
bool encodeText(std::string_view text, TextEncoding encoding, std::string& out)
{
    if (encoding == TextEncoding::Utf8) {
        out.assign(text);
        return true;
    }
    out.clear();
    out.reserve(text.size());
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(static_cast<char>(*p++));
            continue;
        }
        char32_t c;
        const std::size_t n = decodeSequence(p, end, c);
        // `c` is looked up only when decoding succeeded; malformed input takes the same -1 as a
        // character without a byte.
        const int byte = n ? windows1252Byte(c) : -1;
        if (byte < 0)
            return false;
        out.push_back(static_cast<char>(byte));
        p += n;
    }
    return true;
}

const char* encodingName(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 ? "UTF-8" : "windows-1252";
}

}  // namespace nimbrel
