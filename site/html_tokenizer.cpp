#include "site/html_tokenizer.h"

#include "site/html_entities.h"
#include "site/scan_chars.h"

#include <cstring>

namespace nimbrel::site::html {

namespace {

inline bool isAlnum(char c)
{
    return isAsciiAlpha(c) || isAsciiDigit(c);
}

// The code points that numeric references in 0x80..0x9F stand for (windows-1252's); 0
// where the number stands for itself.
const char16_t kC1Replacements[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

}  // namespace

std::string normalizedName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out.push_back(lowerAscii(c));
    }
    return out;
}

void Tokenizer::setTextState(TextState state, std::string_view endTagName)
{
    state_ = state;
    endTagName_.assign(endTagName.begin(), endTagName.end());
    for (char& c : endTagName_)
        c = lowerAscii(c);
}

bool Tokenizer::next(Tag& tag)
{
    for (;;) {
        const TextState state = state_;
        state_ = TextState::Data;
        bool found = false;
        switch (state) {
        case TextState::Data:
            found = skipData();
            break;
        case TextState::RcData:
        case TextState::RawText:
            found = skipRawText();
            break;
        case TextState::ScriptData:
            found = skipScriptData();
            break;
        case TextState::PlainText:
            p_ = s_.size();
            return false;
        }
        if (!found)
            return false;
        // p_ is at the first character of a tag's name, just after "<" or "</".
        const bool endTag = s_[p_ - 1] == '/';
        if (readTag(tag, endTag)) {
            if (!startTags_ || state != TextState::Data ||
                (!endTag && (!tag.attributes.empty() || startTags_->keeps(tag.name))))
                return true;
            continue;  // a tag its reader does without
        }
        if (p_ >= s_.size())
            return false;
    }
}

// Data state: moves to the name of the next tag (true) or to the end (false), stepping
// over comments, doctypes, bogus comments and CDATA sections.
bool Tokenizer::skipData()
{
    const std::size_t n = s_.size();
    while (p_ < n) {
        // Between tags there is often no text at all.
        const std::size_t lt = s_[p_] == '<' ? p_ : findByte(s_, '<', p_);
        if (lt == std::string_view::npos) {
            p_ = n;
            return false;
        }
        p_ = lt + 1;
        if (p_ >= n)
            return false;
        const char c = s_[p_];
        if (isAsciiAlpha(c))
            return true;
        if (c == '!') {
            ++p_;
            skipMarkupDeclaration();
        } else if (c == '/') {
            if (p_ + 1 >= n)
                return false;
            const char d = s_[p_ + 1];
            if (isAsciiAlpha(d)) {
                p_ += 1;
                return true;
            }
            if (d == '>') {
                p_ += 2;
                continue;
            }
            const std::size_t gt = s_.find('>', p_ + 1);  // bogus comment
            p_ = gt == std::string_view::npos ? n : gt + 1;
        } else if (c == '?') {
            const std::size_t gt = s_.find('>', p_ + 1);  // bogus comment
            if (markup_ && s_.compare(p_ + 1, 14, "xml-stylesheet") == 0 &&
                gt != std::string_view::npos)
                markup_->push_back({Markup::Instruction, p_ + 1,
                                    gt > p_ + 1 && s_[gt - 1] == '?' ? gt - 1 : gt});
            p_ = gt == std::string_view::npos ? n : gt + 1;
        }
        // Anything else: the '<' was text.
    }
    return false;
}

// After "<!": a comment, a doctype, a CDATA section or a bogus comment.
void Tokenizer::skipMarkupDeclaration()
{
    const std::size_t n = s_.size();
    if (s_.compare(p_, 2, "--") == 0) {
        std::size_t q = p_ + 2;
        if (q < n && s_[q] == '>') {  // <!-->
            p_ = q + 1;
            return;
        }
        if (q + 1 < n && s_[q] == '-' && s_[q + 1] == '>') {  // <!--->
            p_ = q + 2;
            return;
        }
        const std::size_t text = q;
        // Only comments that may hold references are reported.
        auto report = [&](std::size_t end) {
            if (!markup_ || end <= text)
                return;
            if (s_[text] == '#')
                markup_->push_back({Markup::Directive, text, end});
            else if (s_.compare(text, 3, "[if") == 0)
                markup_->push_back({Markup::Conditional, text, end});
        };
        for (;;) {
            const std::size_t dashes = s_.find("--", q);
            if (dashes == std::string_view::npos) {
                p_ = n;
                return;
            }
            std::size_t r = dashes + 2;
            while (r < n && s_[r] == '-')
                ++r;
            if (r < n && s_[r] == '>') {
                report(dashes);
                p_ = r + 1;
                return;
            }
            if (r + 1 < n && s_[r] == '!' && s_[r + 1] == '>') {
                report(dashes);
                p_ = r + 2;
                return;
            }
            q = r;
        }
    }
    if (cdata_ && s_.compare(p_, 7, "[CDATA[") == 0) {
        const std::size_t end = s_.find("]]>", p_ + 7);
        p_ = end == std::string_view::npos ? n : end + 3;
        return;
    }
    // A doctype ends at its first '>' whatever it holds, and so does a bogus comment.
    const std::size_t gt = s_.find('>', p_);
    p_ = gt == std::string_view::npos ? n : gt + 1;
}

// RCDATA and RAWTEXT: everything up to the end tag of the element that opened it.
bool Tokenizer::skipRawText()
{
    const std::size_t n = s_.size();
    const std::size_t m = endTagName_.size();
    for (;;) {
        const std::size_t at = s_.find("</", p_);
        if (at == std::string_view::npos) {
            p_ = n;
            return false;
        }
        p_ = at + 2;
        if (m > 0 && n - p_ > m && nameIs(s_.substr(p_, m), endTagName_)) {
            const char after = s_[p_ + m];
            if (isAsciiSpace(after) || after == '/' || after == '>')
                return true;
        }
    }
}

// Script data, with its escaped ("<!--") and double-escaped ("<!--<script>") forms, in
// which "</script" ends the element only outside the double-escaped part.
bool Tokenizer::skipScriptData()
{
    const std::size_t n = s_.size();
    enum { Normal, Escaped, DoubleEscaped } state = Normal;
    int dashes = 0;
    // Whether `word` (an ASCII letters run at q) is "script" followed by a delimiter.
    auto scriptWordAt = [&](std::size_t q, std::size_t& end) {
        end = q;
        while (end < n && isAsciiAlpha(s_[end]))
            ++end;
        return end < n && (isAsciiSpace(s_[end]) || s_[end] == '/' || s_[end] == '>') &&
               nameIs(s_.substr(q, end - q), "script");
    };
    auto endTagAt = [&](std::size_t q) {
        const std::size_t m = endTagName_.size();
        return m > 0 && n - q > m && nameIs(s_.substr(q, m), endTagName_) &&
               (isAsciiSpace(s_[q + m]) || s_[q + m] == '/' || s_[q + m] == '>');
    };
    while (p_ < n) {
        if (state == Normal) {
            const void* lt = std::memchr(s_.data() + p_, '<', n - p_);
            if (!lt)
                break;
            p_ = static_cast<std::size_t>(static_cast<const char*>(lt) - s_.data()) + 1;
            if (p_ >= n)
                break;
            if (s_[p_] == '/') {
                ++p_;
                if (endTagAt(p_))
                    return true;
            } else if (s_[p_] == '!') {
                ++p_;
                if (s_.compare(p_, 2, "--") == 0) {
                    p_ += 2;
                    state = Escaped;
                    dashes = 2;
                }
            }
            continue;
        }
        const char c = s_[p_];
        if (c == '-') {
            ++dashes;
            ++p_;
        } else if (c == '>' && dashes >= 2) {
            state = Normal;
            ++p_;
        } else if (c == '<') {
            dashes = 0;
            ++p_;
            if (p_ >= n)
                break;
            if (state == Escaped) {
                if (s_[p_] == '/') {
                    ++p_;
                    if (endTagAt(p_))
                        return true;
                } else if (isAsciiAlpha(s_[p_])) {
                    std::size_t end;
                    if (scriptWordAt(p_, end)) {
                        state = DoubleEscaped;
                        p_ = end + 1;
                    } else {
                        p_ = end;
                    }
                }
            } else if (s_[p_] == '/') {
                ++p_;
                std::size_t end;
                if (scriptWordAt(p_, end)) {
                    state = Escaped;
                    p_ = end + 1;
                } else {
                    p_ = end;
                }
            }
        } else {
            dashes = 0;
            ++p_;
        }
    }
    p_ = n;
    return false;
}

// From the first character of a tag's name to just past its '>'. False when the input
// ends inside the tag.
bool Tokenizer::readTag(Tag& tag, bool endTag)
{
    const std::size_t n = s_.size();
    tag.endTag = endTag;
    tag.selfClosing = false;
    tag.begin = p_ - (endTag ? 2 : 1);
    tag.attributes.clear();
    std::size_t q = p_;
    while (q < n && !isIn(s_[q], kSpace | kTagStop))
        ++q;
    tag.name = std::string_view(s_.data() + p_, q - p_);
    auto finish = [&](std::size_t at) {
        tag.end = at;
        p_ = at;
        return true;
    };
    for (;;) {
        // Before attribute name.
        while (q < n && isAsciiSpace(s_[q]))
            ++q;
        if (q >= n)
            break;
        if (s_[q] == '/') {  // self-closing start tag state
            ++q;
            if (q < n && s_[q] == '>') {
                tag.selfClosing = true;
                return finish(q + 1);
            }
            continue;
        }
        if (s_[q] == '>')
            return finish(q + 1);
        // Attribute name; a leading '=' belongs to it.
        const std::size_t nameStart = q++;
        while (q < n && !isIn(s_[q], kSpace | kTagStop | kEquals))
            ++q;
        Attribute attribute;
        attribute.name = std::string_view(s_.data() + nameStart, q - nameStart);
        attribute.valueOffset = q;
        // After attribute name.
        while (q < n && isAsciiSpace(s_[q]))
            ++q;
        bool valueFollows = q < n && s_[q] == '=';
        if (valueFollows) {
            ++q;
            while (q < n && isAsciiSpace(s_[q]))
                ++q;
            if (q >= n)
                break;
            const char c = s_[q];
            if (c == '"' || c == '\'') {
                const std::size_t end = findByte(s_, c, q + 1);
                if (end == std::string_view::npos)
                    break;
                attribute.quote = c;
                attribute.valueOffset = q + 1;
                attribute.valueLength = end - q - 1;
                q = end + 1;
            } else if (c != '>') {
                const std::size_t start = q;
                while (q < n && !isAsciiSpace(s_[q]) && s_[q] != '>')
                    ++q;
                attribute.valueOffset = start;
                attribute.valueLength = q - start;
            }
        }
        bool duplicate = false;
        if (!endTag && (!attributes_ || attributes_->keeps(attribute.name))) {
            for (const Attribute& earlier : tag.attributes)
                if (equalIgnoringAsciiCase(earlier.name, attribute.name)) {
                    duplicate = true;
                    break;
                }
            if (!duplicate)
                tag.attributes.push_back(attribute);
        }
        if (q >= n)
            break;
    }
    p_ = n;
    return false;
}

std::size_t characterReference(std::string_view raw, std::size_t i, char32_t& first,
                               char32_t& second)
{
    const std::size_t n = raw.size();
    std::size_t j = i + 1;
    second = 0;
    if (j >= n)
        return 0;
    if (raw[j] == '#') {
        std::size_t k = j + 1;
        const bool hex = k < n && (raw[k] == 'x' || raw[k] == 'X');
        if (hex)
            ++k;
        const std::size_t digits = k;
        uint32_t value = 0;
        for (; k < n; ++k) {
            const char c = raw[k];
            uint32_t d;
            if (isAsciiDigit(c))
                d = static_cast<uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                d = static_cast<uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                d = static_cast<uint32_t>(c - 'A' + 10);
            else
                break;
            value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + d;
        }
        if (k == digits)
            return 0;
        if (k < n && raw[k] == ';')
            ++k;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        else if (value >= 0x80 && value <= 0x9F && kC1Replacements[value - 0x80])
            value = kC1Replacements[value - 0x80];
        first = value;
        return k - i;
    }
    if (!isAlnum(raw[j]))
        return 0;
    std::size_t e = j;
    while (e < n && isAlnum(raw[e]) && e - j < 40)
        ++e;
    std::size_t longest = e - j + (e < n && raw[e] == ';' ? 1 : 0);
    for (std::size_t len = longest; len > 0; --len) {
        const NamedReference* ref = findNamedReference(raw.substr(j, len));
        if (!ref)
            continue;
        const std::size_t after = j + len;
        // In an attribute, "&copy=" and "&copyx" are left as they are, for old URLs.
        if (raw[after - 1] != ';' && after < n && (raw[after] == '=' || isAlnum(raw[after])))
            return 0;
        first = ref->first;
        second = ref->second;
        return len + 1;
    }
    return 0;
}

}  // namespace nimbrel::site::html
