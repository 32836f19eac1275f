#pragma once
// The ASCII character classes the scanners share. HTML's and CSS's whitespace are the same
// five characters once a carriage return counts (both read it as a line feed).
#include <string_view>

namespace nimbrel::site {

inline bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
}

inline bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isHex(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of a hex digit (one that isHex accepts).
inline int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

inline char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The first place from `from` on where `s` holds `a` or `b`, npos when nowhere. For the
// short texts of addresses: string_view's find_first_of calls memchr once per character.
inline std::size_t findEither(std::string_view s, char a, char b, std::size_t from = 0)
{
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] == a || s[i] == b)
            return i;
    return std::string_view::npos;
}

// `s` without the ASCII whitespace at either end.
inline std::string_view trimmedAscii(std::string_view s)
{
    while (!s.empty() && isAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

}  // namespace nimbrel::site
