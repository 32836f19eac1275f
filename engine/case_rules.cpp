#include "engine/case_rules.h"

// The UTF-8 macros only: header code, no ICU library. The case data is a table generated
// from ICU when the program is built.
#include <unicode/utf8.h>

#include "engine/case_table.inc"

namespace nimbrel {

namespace {

// The simple lower-case mapping of a code point (0..0x10FFFF): itself where there is none.
UChar32 lowerOf(UChar32 c)
{
    using namespace case_table;
    return c + kLowerDelta[kLowerIndex[c >> kBlockBits]][c & ((1 << kBlockBits) - 1)];
}

// Whether a code point (0..0x10FFFF) is a lower-case letter (general category Ll).
bool isLowerLetter(UChar32 c)
{
    using namespace case_table;
    const std::uint64_t* bits = kIsLowerBits[kIsLowerIndex[c >> kBlockBits]];
    const int k = c & ((1 << kBlockBits) - 1);
    return (bits[k >> 6] >> (k & 63)) & 1;
}

// Decodes the character at `i`: its code point (negative for an ill-formed sequence) and
// advances `i` past it.
UChar32 nextChar(std::string_view s, int32_t& i)
{
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    return c;
}

}  // namespace

std::string LowerName(std::string_view name)
{
    std::string out;
    LowerName(name, out);
    return out;
}

void LowerName(std::string_view name, std::string& out)
{
    out.clear();
    out.reserve(name.size());
    const int32_t length = static_cast<int32_t>(name.size());
    int32_t i = 0;
    while (i < length) {
        const unsigned char byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x80) {  // ASCII fast path
            out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
            ++i;
            continue;
        }
        const int32_t start = i;
        const UChar32 c = nextChar(name, i);
        const UChar32 lower = c < 0 ? c : lowerOf(c);
        if (c < 0 || lower == c) {
            out.append(name.substr(start, i - start));
        } else {
            char buffer[U8_MAX_LENGTH];
            int32_t n = 0;
            U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buffer), n, lower);
            out.append(buffer, n);
        }
    }
}

std::vector<std::string_view> leadingChars(std::string_view name, int count)
{
    std::vector<std::string_view> chars;
    int32_t i = 0;
    while (static_cast<int>(chars.size()) < count && i < static_cast<int32_t>(name.size())) {
        const int32_t start = i;
        nextChar(name, i);
        chars.push_back(name.substr(start, i - start));
    }
    return chars;
}

bool IsLowerChar(std::string_view ch)
{
    if (ch.empty())
        return false;
    int32_t i = 0;
    const UChar32 c = nextChar(ch, i);
    return c >= 0 && isLowerLetter(c);
}

bool HasLowerLead(std::string_view name)
{
    const auto chars = leadingChars(name, 2);
    const bool first = IsLowerChar(chars.size() > 0 ? chars[0] : std::string_view());
    const bool second = IsLowerChar(chars.size() > 1 ? chars[1] : std::string_view());
    return first || second;
}

bool isInRootList(std::string_view text, const std::vector<std::string>& roots)
{
    for (const auto& root : roots)
        if (text == root)
            return true;
    return false;
}

}  // namespace nimbrel
