#include "site/css_scan.h"

#include "site/charset.h"
#include "site/scan_chars.h"

namespace nimbrel::site {

namespace {

inline bool isNewline(char c)
{
    return c == '\n' || c == '\r' || c == '\f';
}

inline bool isIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

inline bool isIdentChar(char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9') || c == '-';
}

class CssScanner {
public:
    CssScanner(std::string_view text, Charset& charset, std::vector<CssSpan>& out)
        : s_(text), n_(text.size()), charset_(charset), out_(out)
    {
    }

    void run();

private:
    char at(std::size_t k) const { return k < n_ ? s_[k] : '\0'; }
    bool has(std::size_t k) const { return k < n_; }
    bool validEscape(std::size_t k) const
    {
        return has(k) && s_[k] == '\\' && !isNewline(at(k + 1));
    }
    bool startsIdent(std::size_t k) const;
    bool startsNumber(std::size_t k) const;
    char32_t consumeEscape(std::size_t& k);
    // Moves past one character: an ASCII byte is one.
    void skipChar(std::size_t& k)
    {
        if (static_cast<unsigned char>(s_[k]) < 0x80)
            ++k;
        else
            charset_.next(s_, k);
    }
    // Consumes an identifier; `word` gets its lower-cased text when it is short ASCII.
    void consumeIdent(std::size_t& k, std::string& word);
    void consumeNumeric(std::size_t& k);
    bool consumeString(std::size_t& k, std::size_t& begin, std::size_t& end);
    bool consumeUrl(std::size_t& k, std::size_t& begin, std::size_t& end);
    void skipBadUrl(std::size_t& k);
    void add(std::size_t begin, std::size_t end, Origin origin);

    std::string_view s_;
    std::size_t n_;
    Charset& charset_;
    std::vector<CssSpan>& out_;
};

bool CssScanner::startsIdent(std::size_t k) const
{
    const char c = at(k);
    if (c == '-')
        return isIdentStart(at(k + 1)) || at(k + 1) == '-' || validEscape(k + 1);
    if (isIdentStart(c) && has(k))
        return true;
    return validEscape(k);
}

bool CssScanner::startsNumber(std::size_t k) const
{
    const char c = at(k);
    auto digit = [](char d) { return d >= '0' && d <= '9'; };
    if (c == '+' || c == '-')
        return digit(at(k + 1)) || (at(k + 1) == '.' && digit(at(k + 2)));
    if (c == '.')
        return digit(at(k + 1));
    return digit(c);
}

// At the character after a backslash.
char32_t CssScanner::consumeEscape(std::size_t& k)
{
    if (!has(k))
        return 0xFFFD;
    if (isHex(s_[k])) {
        uint32_t value = 0;
        int digits = 0;
        while (digits < 6 && has(k) && isHex(s_[k])) {
            value = value * 16 + static_cast<uint32_t>(hexValue(s_[k]));
            ++k;
            ++digits;
        }
        if (has(k) && isAsciiSpace(s_[k])) {
            if (s_[k] == '\r' && at(k + 1) == '\n')
                ++k;
            ++k;
        }
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return 0xFFFD;
        return value;
    }
    const int32_t c = charset_.next(s_, k);
    return c <= 0 ? 0xFFFD : static_cast<char32_t>(c);
}

void CssScanner::consumeIdent(std::size_t& k, std::string& word)
{
    char buffer[24];
    std::size_t length = 0;
    bool plain = true;  // short and ASCII: worth comparing with "url", "import", ...
    while (has(k)) {
        const char c = s_[k];
        char32_t code;
        if (isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' || c == '_') {
            code = static_cast<unsigned char>(c);
            ++k;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            charset_.next(s_, k);
            code = 0x80;
        } else if (validEscape(k)) {
            ++k;
            code = consumeEscape(k);
        } else {
            break;
        }
        if (plain && (code >= 0x80 || length == sizeof buffer))
            plain = false;
        else if (plain)
            buffer[length++] = lowerAscii(static_cast<char>(code));
    }
    if (plain)
        word.assign(buffer, length);
    else
        word.assign("\x01");
}

void CssScanner::consumeNumeric(std::size_t& k)
{
    auto digits = [&] {
        while (has(k) && s_[k] >= '0' && s_[k] <= '9')
            ++k;
    };
    if (at(k) == '+' || at(k) == '-')
        ++k;
    digits();
    if (at(k) == '.' && at(k + 1) >= '0' && at(k + 1) <= '9') {
        ++k;
        digits();
    }
    if ((at(k) == 'e' || at(k) == 'E') &&
        ((at(k + 1) >= '0' && at(k + 1) <= '9') ||
         ((at(k + 1) == '+' || at(k + 1) == '-') && at(k + 2) >= '0' && at(k + 2) <= '9'))) {
        k += 2;
        digits();
    }
    if (startsIdent(k)) {
        std::string unit;
        consumeIdent(k, unit);
    } else if (at(k) == '%') {
        ++k;
    }
}

// At the opening quote. False for a string broken by a line end.
bool CssScanner::consumeString(std::size_t& k, std::size_t& begin, std::size_t& end)
{
    const char quote = s_[k++];
    begin = k;
    while (has(k)) {
        const char c = s_[k];
        if (c == quote) {
            end = k++;
            return true;
        }
        if (isNewline(c))
            return false;
        if (c == '\\') {
            if (!has(k + 1)) {
                ++k;
                break;
            }
            if (isNewline(s_[k + 1])) {
                k += s_[k + 1] == '\r' && at(k + 2) == '\n' ? 3 : 2;
                continue;
            }
            ++k;
            consumeEscape(k);
            continue;
        }
        skipChar(k);
    }
    end = k;
    return true;
}

// After "url(" and its leading whitespace. False for a bad url.
bool CssScanner::consumeUrl(std::size_t& k, std::size_t& begin, std::size_t& end)
{
    while (has(k) && isAsciiSpace(s_[k]))
        ++k;
    begin = k;
    while (has(k)) {
        const char c = s_[k];
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ')') {
            end = k++;
            return true;
        }
        if (isAsciiSpace(c)) {
            end = k;
            while (has(k) && isAsciiSpace(s_[k]))
                ++k;
            if (!has(k))
                return true;
            if (s_[k] == ')') {
                ++k;
                return true;
            }
            skipBadUrl(k);
            return false;
        }
        if (c == '"' || c == '\'' || c == '(' || u <= 0x08 || u == 0x0B ||
            (u >= 0x0E && u <= 0x1F) || u == 0x7F) {
            skipBadUrl(k);
            return false;
        }
        if (c == '\\') {
            if (!validEscape(k)) {
                skipBadUrl(k);
                return false;
            }
            ++k;
            consumeEscape(k);
            continue;
        }
        skipChar(k);
    }
    end = k;
    return true;
}

void CssScanner::skipBadUrl(std::size_t& k)
{
    while (has(k)) {
        if (s_[k] == ')') {
            ++k;
            return;
        }
        if (validEscape(k)) {
            ++k;
            consumeEscape(k);
        } else {
            ++k;
        }
    }
}

void CssScanner::add(std::size_t begin, std::size_t end, Origin origin)
{
    if (begin == end)
        return;  // url() and url(""): no address
    out_.push_back({begin, end - begin, origin});
}

void CssScanner::run()
{
    std::size_t k = 0;
    std::string word;
    // What the last token leaves open: an @import waits for its string, a url( function
    // for the string that is its address.
    enum class Waiting { Nothing, Import, UrlString } waiting = Waiting::Nothing;
    // Open blocks and functions, and how deep the innermost image-set() is (0: none):
    // its bare strings are images.
    std::size_t depth = 0, imageSet = 0;
    auto open = [&] { ++depth; };
    auto close = [&] {
        if (depth > 0 && depth-- == imageSet)
            imageSet = 0;
    };
    while (k < n_) {
        const char c = s_[k];
        if (c == '/' && at(k + 1) == '*') {
            const std::size_t end = s_.find("*/", k + 2);
            k = end == std::string_view::npos ? n_ : end + 2;
            continue;
        }
        if (isAsciiSpace(c)) {
            ++k;
            continue;
        }
        const Waiting was = waiting;
        waiting = Waiting::Nothing;
        if (c == '"' || c == '\'') {
            std::size_t begin, end;
            if (consumeString(k, begin, end)) {
                if (was != Waiting::Nothing)
                    add(begin, end, was == Waiting::Import ? Origin::CssImport : Origin::CssUrl);
                else if (imageSet && depth == imageSet)
                    add(begin, end, Origin::CssUrl);
            }
        } else if (c == '@' && startsIdent(k + 1)) {
            ++k;
            consumeIdent(k, word);
            if (word == "import")
                waiting = Waiting::Import;
        } else if (c == '#' && (isIdentChar(at(k + 1)) || validEscape(k + 1))) {
            ++k;
            consumeIdent(k, word);
        } else if (startsNumber(k)) {
            consumeNumeric(k);
        } else if (c == '-' && at(k + 1) == '-' && at(k + 2) == '>') {
            k += 3;
        } else if (startsIdent(k)) {
            consumeIdent(k, word);
            if (at(k) == '(') {
                ++k;
                if (word == "url") {
                    std::size_t q = k;
                    while (has(q) && isAsciiSpace(s_[q]))
                        ++q;
                    if (has(q) && (s_[q] == '"' || s_[q] == '\'')) {
                        k = q;
                        waiting = Waiting::UrlString;
                        open();
                    } else {
                        std::size_t begin, end;
                        if (consumeUrl(k, begin, end))
                            add(begin, end, Origin::CssUrl);
                    }
                } else {
                    open();
                    if (word == "image-set" || word == "-webkit-image-set")
                        imageSet = depth;
                }
            }
        } else if (c == '<' && s_.compare(k, 4, "<!--") == 0) {
            k += 4;
        } else if (c == '(' || c == '{' || c == '[') {
            open();
            ++k;
        } else if (c == ')' || c == '}' || c == ']') {
            close();
            ++k;
        } else {
            skipChar(k);
        }
    }
}

}  // namespace

void scanCss(std::string_view text, Charset& charset, std::vector<CssSpan>& out)
{
    CssScanner(text, charset, out).run();
}

}  // namespace nimbrel::site
