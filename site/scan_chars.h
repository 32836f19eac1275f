#pragma once
// The ASCII character classes the scanners share. HTML's and CSS's whitespace are the same
// five characters once a carriage return counts (both read it as a line feed).
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first place from `from` on where `s` holds the byte `a` or the byte `b`, npos when
// nowhere. Sixteen bytes a step with SSE2, then eight: a byte of a word equal to `a`
// becomes zero once the word is XORed with `a` in every byte, and the lowest zero byte is
// flagged exactly (a borrow only flags bytes above it).
inline std::size_t findEither(std::string_view s, char a, char b, std::size_t from = 0)
{
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i wideA = _mm_set1_epi8(a);
    const __m128i wideB = _mm_set1_epi8(b);
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, wideA), _mm_cmpeq_epi8(block, wideB)));
        if (mask)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const std::uint64_t allA = kOnes * static_cast<unsigned char>(a);
    const std::uint64_t allB = kOnes * static_cast<unsigned char>(b);
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        const std::uint64_t xa = word ^ allA;
        const std::uint64_t xb = word ^ allB;
        const std::uint64_t zero = (((xa - kOnes) & ~xa) | ((xb - kOnes) & ~xb)) & kHigh;
        if (zero)
            return i + static_cast<std::size_t>(__builtin_ctzll(zero)) / 8;
    }
#endif
    for (; i < s.size(); ++i)
        if (s[i] == a || s[i] == b)
            return i;
    return std::string_view::npos;
}

// The first place from `from` on where `s` holds the byte `c`, npos when nowhere. Sixteen
// bytes a step and no call: the distances the scanners skip (to the next '<' between
// tags, to a short attribute value's closing quote) are mostly a few bytes, where a call
// to memchr costs more than the search.
inline std::size_t findByte(std::string_view s, char c, std::size_t from = 0)
{
    std::size_t i = from;
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted));
        if (mask)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i)
        if (s[i] == c)
            return i;
    return std::string_view::npos;
}

// The first place from `from` on where `s` holds a byte that is not of kPlainUrl (a space,
// a control, '&', '\', '%', or a byte from 0x7F on), `s.size()` when none.
inline std::size_t plainUrlEnd(std::string_view s, std::size_t from)
{
    std::size_t i = from;
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i percent = _mm_set1_epi8('%');
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(b, space), b);
        const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(b, del), b);
        const __m128i escapes = _mm_or_si128(_mm_cmpeq_epi8(b, amp),
                                             _mm_or_si128(_mm_cmpeq_epi8(b, backslash),
                                                          _mm_cmpeq_epi8(b, percent)));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, high), escapes)));
        if (mask)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < n && isIn(s[i], kPlainUrl))
        ++i;
    return i;
}

// Where an address's path ends ('?' or '#'), npos when it has neither.
inline std::size_t findPathEnd(std::string_view s)
{
    return findEither(s, '?', '#');
}

// The next separator of a path's segments ('/' or '\') from `from` on, npos when none.
inline std::size_t findSeparator(std::string_view s, std::size_t from = 0)
{
    return findEither(s, '/', '\\', from);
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

// Whether `a` and `b` are the same bytes but for the case of ASCII letters.
inline bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (lowerAscii(a[k]) != lowerAscii(b[k]))
            return false;
    return true;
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
