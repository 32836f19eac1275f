#include "site/charset.h"

#include "site/scan_chars.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <cstring>

namespace nimbrel::site {

namespace {

// windows-1252's bytes 0x80 to 0x9F; the rest of its bytes are Latin-1.
const char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string loweredAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view word)
{
    if (s.size() - at < word.size() || at > s.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (lowerAscii(s[at + k]) != word[k])
            return false;
    return true;
}

}  // namespace

std::string resolvedCharsetLabel(std::string_view label)
{
    const std::string l = loweredAscii(trimmedAscii(label));
    if (l.empty())
        return {};
    static const char* const utf8[] = {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8",
                                       "utf-8", "utf8", "x-unicode20utf8"};
    static const char* const latin[] = {"ansi_x3.4-1968", "ascii", "cp1252", "cp819",
                                        "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
                                        "iso8859-1", "iso88591", "iso_8859-1",
                                        "iso_8859-1:1987", "l1", "latin1", "us-ascii",
                                        "windows-1252", "x-cp1252", "x-user-defined"};
    static const char* const utf16[] = {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode",
                                        "unicodefeff", "utf-16", "utf-16le", "unicodefffe",
                                        "utf-16be"};
    for (const char* name : utf8)
        if (l == name)
            return "UTF-8";
    for (const char* name : utf16)
        if (l == name)
            return "UTF-8";
    for (const char* name : latin)
        if (l == name)
            return "windows-1252";
    // Browsers read Latin-5 as its Windows superset too.
    static const char* const turkish[] = {"iso-8859-9", "iso8859-9", "iso88599", "iso_8859-9",
                                          "latin5", "l5", "csisolatin5", "iso-ir-148",
                                          "iso_8859-9:1989", "windows-1254", "x-cp1254"};
    for (const char* name : turkish)
        if (l == name)
            return "windows-1254";
    Charset probe(l);
    return probe.usable() ? probe.name() : std::string();
}

Charset::Charset(std::string_view label)
{
    const std::string l = loweredAscii(trimmedAscii(label));
    if (l == "utf-8") {
        kind_ = Kind::Utf8;
        name_ = "UTF-8";
        return;
    }
    if (l == "windows-1252") {
        kind_ = Kind::Windows1252;
        name_ = "windows-1252";
        return;
    }
    name_ = std::string(trimmedAscii(label));
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open(l.c_str(), &status);
    if (U_FAILURE(status) || !converter_) {
        converter_ = nullptr;
        return;
    }
    // Markup is found on the bytes themselves: the encoding must spell ASCII as ASCII.
    static const char kAscii[] = "\t\n\r !\"#%&'()*+,-./0123456789:;<=>?@AZ[\\]_`az{|}~";
    const std::size_t n = sizeof kAscii - 1;
    char16_t units[sizeof kAscii];
    for (std::size_t k = 0; k < n; ++k)
        units[k] = static_cast<unsigned char>(kAscii[k]);
    char bytes[4 * sizeof kAscii];
    const int32_t written =
        ucnv_fromUChars(converter_, bytes, sizeof bytes, units, static_cast<int32_t>(n), &status);
    const UConverterType type = ucnv_getType(converter_);
    const bool stateful = type == UCNV_ISO_2022 || type == UCNV_EBCDIC_STATEFUL ||
                          type == UCNV_UTF7 || type == UCNV_IMAP_MAILBOX || type == UCNV_HZ;
    if (U_FAILURE(status) || written != static_cast<int32_t>(n) ||
        std::memcmp(bytes, kAscii, n) != 0 || stateful) {
        ucnv_close(converter_);
        converter_ = nullptr;
        return;
    }
    kind_ = Kind::Icu;
    singleByte_ = ucnv_getMaxCharSize(converter_) == 1;
    ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
}

Charset::~Charset()
{
    if (converter_)
        ucnv_close(converter_);
}

int32_t Charset::next(std::string_view bytes, std::size_t& i)
{
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80 || kind_ == Kind::Unusable) {
        ++i;
        return b < 0x80 ? b : -1;
    }
    if (kind_ == Kind::Windows1252) {
        ++i;
        return b < 0xA0 ? kWindows1252High[b - 0x80] : b;
    }
    if (kind_ == Kind::Utf8) {
        int32_t k = static_cast<int32_t>(i);
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), k,
                static_cast<int32_t>(bytes.size()), c);
        i = static_cast<std::size_t>(k);
        return c;
    }
    ucnv_resetToUnicode(converter_);
    const char* source = bytes.data() + i;
    UErrorCode status = U_ZERO_ERROR;
    const UChar32 c = ucnv_getNextUChar(converter_, &source, bytes.data() + bytes.size(), &status);
    const std::size_t used = static_cast<std::size_t>(source - (bytes.data() + i));
    if (U_FAILURE(status) || used == 0) {
        ++i;
        return -1;
    }
    i += used;
    return c;
}

bool Charset::encode(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return true;
    }
    switch (kind_) {
    case Kind::Utf8:
        appendUtf8(c, out);
        return true;
    case Kind::Windows1252:
        if (c >= 0xA0 && c <= 0xFF) {
            out.push_back(static_cast<char>(c));
            return true;
        }
        for (int k = 0; k < 32; ++k)
            if (kWindows1252High[k] == c) {
                out.push_back(static_cast<char>(0x80 + k));
                return true;
            }
        return false;
    case Kind::Icu: {
        char16_t units[2];
        int32_t n = 0;
        if (c > 0xFFFF) {
            units[n++] = static_cast<char16_t>(0xD7C0 + (c >> 10));
            units[n++] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        } else {
            units[n++] = static_cast<char16_t>(c);
        }
        char bytes[16];
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter_);
        const int32_t written = ucnv_fromUChars(converter_, bytes, sizeof bytes, units, n, &status);
        if (U_FAILURE(status) || written <= 0)
            return false;
        out.append(bytes, static_cast<std::size_t>(written));
        return true;
    }
    case Kind::Unusable:
        break;
    }
    return false;
}

void appendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= length) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

namespace {

DeclaredCharset byteOrderMark(std::string_view bytes)
{
    DeclaredCharset d;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        d.label = "UTF-8";
        d.bomLength = 3;
    } else if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFE\xFF") == 0 ||
                                      bytes.compare(0, 2, "\xFF\xFE") == 0)) {
        d.label = bytes[0] == '\xFE' ? "UTF-16BE" : "UTF-16LE";
        d.bomLength = 2;
        d.utf16 = true;
    }
    return d;
}

// The charset=... part of a meta element's content, the way browsers find it.
std::string_view charsetInContent(std::string_view s)
{
    std::size_t p = 0;
    for (;;) {
        std::size_t found = std::string_view::npos;
        for (std::size_t k = p; k + 7 <= s.size(); ++k)
            if (startsWithNoCase(s, k, "charset")) {
                found = k;
                break;
            }
        if (found == std::string_view::npos)
            return {};
        p = found + 7;
        while (p < s.size() && isAsciiSpace(s[p]))
            ++p;
        if (p >= s.size() || s[p] != '=')
            continue;
        ++p;
        while (p < s.size() && isAsciiSpace(s[p]))
            ++p;
        if (p >= s.size())
            return {};
        if (s[p] == '"' || s[p] == '\'') {
            const std::size_t close = s.find(s[p], p + 1);
            return close == std::string_view::npos ? std::string_view()
                                                   : s.substr(p + 1, close - p - 1);
        }
        std::size_t e = p;
        while (e < s.size() && !isAsciiSpace(s[e]) && s[e] != ';')
            ++e;
        return s.substr(p, e - p);
    }
}

// One attribute of a tag, read the way the pre-scan reads it; false when the tag ends.
bool prescanAttribute(std::string_view s, std::size_t& p, std::string& name, std::string& value)
{
    name.clear();
    value.clear();
    while (p < s.size() && (isAsciiSpace(s[p]) || s[p] == '/'))
        ++p;
    if (p >= s.size() || s[p] == '>')
        return false;
    for (;; ++p) {
        if (p >= s.size())
            return false;
        const char c = s[p];
        if (c == '=' && !name.empty()) {
            ++p;
            break;
        }
        if (isAsciiSpace(c)) {
            while (p < s.size() && isAsciiSpace(s[p]))
                ++p;
            if (p >= s.size() || s[p] != '=')
                return true;
            ++p;
            break;
        }
        if (c == '/' || c == '>')
            return true;
        name.push_back(lowerAscii(c));
    }
    while (p < s.size() && isAsciiSpace(s[p]))
        ++p;
    if (p >= s.size())
        return false;
    if (s[p] == '"' || s[p] == '\'') {
        const char quote = s[p++];
        for (; p < s.size(); ++p) {
            if (s[p] == quote) {
                ++p;
                return true;
            }
            value.push_back(lowerAscii(s[p]));
        }
        return false;
    }
    if (s[p] == '>')
        return true;
    for (; p < s.size() && !isAsciiSpace(s[p]) && s[p] != '>'; ++p)
        value.push_back(lowerAscii(s[p]));
    return p < s.size();
}

std::string prescanMeta(std::string_view s, std::size_t& p)
{
    std::string name, value, charset;
    bool gotPragma = false;
    int needPragma = -1;  // unknown
    bool seenHttpEquiv = false, seenContent = false, seenCharset = false;
    while (prescanAttribute(s, p, name, value)) {
        if (name == "http-equiv") {
            if (seenHttpEquiv)
                continue;
            seenHttpEquiv = true;
            gotPragma = value == "content-type";
        } else if (name == "content") {
            if (seenContent)
                continue;
            seenContent = true;
            if (charset.empty()) {
                const std::string_view found = charsetInContent(value);
                if (!found.empty()) {
                    charset = std::string(found);
                    needPragma = 1;
                }
            }
        } else if (name == "charset") {
            if (seenCharset)
                continue;
            seenCharset = true;
            charset = value;
            needPragma = 0;
        }
    }
    if (needPragma < 0 || (needPragma == 1 && !gotPragma))
        return {};
    return resolvedCharsetLabel(charset);
}

}  // namespace

DeclaredCharset declaredHtmlCharset(std::string_view bytes)
{
    DeclaredCharset d = byteOrderMark(bytes);
    if (d.bomLength)
        return d;
    const std::string_view s = bytes.substr(0, 1024);
    std::size_t p = 0;
    while (p < s.size()) {
        if (s[p] != '<') {
            const std::size_t lt = s.find('<', p);
            if (lt == std::string_view::npos)
                break;
            p = lt;
        }
        if (s.compare(p, 4, "<!--") == 0) {
            const std::size_t end = s.find("-->", p + 2);
            if (end == std::string_view::npos)
                break;
            p = end + 3;
        } else if (startsWithNoCase(s, p, "<meta") && p + 5 < s.size() &&
                   (isAsciiSpace(s[p + 5]) || s[p + 5] == '/')) {
            p += 5;
            std::string label = prescanMeta(s, p);
            if (!label.empty()) {
                d.label = std::move(label);
                return d;
            }
        } else if (p + 1 < s.size() &&
                   (isAsciiAlpha(s[p + 1]) ||
                    (s[p + 1] == '/' && p + 2 < s.size() &&
                     isAsciiAlpha(s[p + 2])))) {
            ++p;
            while (p < s.size() && !isAsciiSpace(s[p]) && s[p] != '>')
                ++p;
            std::string name, value;
            while (prescanAttribute(s, p, name, value)) {
            }
        } else if (s.compare(p, 2, "<!") == 0 || s.compare(p, 2, "</") == 0 ||
                   s.compare(p, 2, "<?") == 0) {
            const std::size_t gt = s.find('>', p + 2);
            if (gt == std::string_view::npos)
                break;
            p = gt + 1;
        } else {
            ++p;
        }
    }
    return d;
}

DeclaredCharset declaredCssCharset(std::string_view bytes)
{
    DeclaredCharset d = byteOrderMark(bytes);
    if (d.bomLength)
        return d;
    static const std::string_view kStart = "@charset \"";
    if (bytes.substr(0, kStart.size()) == kStart) {
        const std::size_t end = bytes.find("\";", kStart.size());
        if (end != std::string_view::npos && end - kStart.size() < 64)
            d.label = resolvedCharsetLabel(bytes.substr(kStart.size(), end - kStart.size()));
    }
    return d;
}

DeclaredCharset declaredXmlCharset(std::string_view bytes)
{
    DeclaredCharset d = byteOrderMark(bytes);
    if (d.bomLength || bytes.substr(0, 5) != "<?xml")
        return d;
    const std::string_view decl = bytes.substr(0, bytes.find("?>"));
    const std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos)
        return d;
    std::size_t p = at + 8;
    while (p < decl.size() && (isAsciiSpace(decl[p]) || decl[p] == '='))
        ++p;
    if (p < decl.size() && (decl[p] == '"' || decl[p] == '\'')) {
        const std::size_t close = decl.find(decl[p], p + 1);
        if (close != std::string_view::npos)
            d.label = resolvedCharsetLabel(decl.substr(p + 1, close - p - 1));
    }
    return d;
}

}  // namespace nimbrel::site
