#pragma once
// The ASCII character classes the scanners share. HTML's and CSS's whitespace are the same
// five characters once a carriage return counts (both read it as a line feed).
#include <string_view>

namespace nimbrel::site {

// Classes of bytes, looked up in one table: the scanners' inner loops test one bit a byte.
enum CharClass : unsigned char {
    kSpace = 1,       // HTML's and CSS's whitespace
    kTagStop = 2,     // '/' and '>', which end a tag's or attribute's name
    kEquals = 4,      // '=', which ends an attribute's name
    kPlainUrl = 8,    // printable ASCII that starts no escape of any layer (not & \ %)
    kPathEnd = 16,    // '?' and '#', which end an address's path
    kSeparator = 32,  // '/' and '\', which separate the segments of a path
};

struct CharClasses {
    unsigned char of[256] = {};
    constexpr CharClasses()
    {
        for (int c = 0x21; c < 0x7F; ++c)
            if (c != '&' && c != '\\' && c != '%')
                of[c] |= kPlainUrl;
        for (unsigned char c : {' ', '\n', '\t', '\f', '\r'})
            of[c] |= kSpace;
        of[static_cast<unsigned char>('/')] |= kTagStop | kSeparator;
        of[static_cast<unsigned char>('>')] |= kTagStop;
        of[static_cast<unsigned char>('=')] |= kEquals;
        of[static_cast<unsigned char>('?')] |= kPathEnd;
        of[static_cast<unsigned char>('#')] |= kPathEnd;
        of[static_cast<unsigned char>('\\')] |= kSeparator;
    }
};
inline constexpr CharClasses kCharClasses{};

inline bool isIn(char c, unsigned char classes)
{
    return (kCharClasses.of[static_cast<unsigned char>(c)] & classes) != 0;
}

// The first place from `from` on where `s` holds a byte of `classes`, npos when nowhere.
inline std::size_t findClass(std::string_view s, unsigned char classes, std::size_t from = 0)
{
    for (std::size_t i = from; i < s.size(); ++i)
        if (isIn(s[i], classes))
            return i;
    return std::string_view::npos;
}

inline bool isAsciiSpace(char c)
{
    return isIn(c, kSpace);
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
