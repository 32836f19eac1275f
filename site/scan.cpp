#include "site/scan.h"

#include "engine/case_rules.h"
#include "site/charset.h"
#include "site/css_scan.h"
#include "site/html_entities.h"
#include "site/html_tokenizer.h"
#include "site/scan_chars.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <cstdint>
#include <cstring>

namespace nimbrel::site {

FileKind kindOfName(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return FileKind::Other;
    const std::string ext = LowerName(name.substr(dot + 1));
    if (ext == "html" || ext == "htm" || ext == "xhtml" || ext == "shtml")
        return FileKind::Html;
    if (ext == "css")
        return FileKind::Css;
    if (ext == "svg")
        return FileKind::Svg;
    if (ext == "js" || ext == "mjs")
        return FileKind::Script;
    return FileKind::Other;
}

namespace {

using html::nameIs;

// A piece of a page decoded to UTF-8, with where each decoded byte came from.
struct DecodedText {
    std::string text;
    std::size_t offset = 0;           // where the piece starts in the page
    bool identity = true;             // text is the page's bytes themselves
    std::vector<uint32_t> from, to;   // otherwise, per decoded byte: its unit's page span

    std::size_t rawBegin(std::size_t k) const { return identity ? offset + k : from[k]; }
    std::size_t rawEnd(std::size_t k) const { return identity ? offset + k + 1 : to[k]; }
};

// Decodes the character at `i` of `raw` to UTF-8 in `out`; an undecodable byte is kept.
void decodeLiteral(std::string_view raw, std::size_t& i, Charset& charset, std::string& out)
{
    if (raw[i] == '\r') {  // HTML reads CR LF and a lone CR as LF
        out.push_back('\n');
        i += i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
        return;
    }
    appendDecoded(raw, i, charset, out);
}

// Decodes `raw` (at `offset` in the page): character references when `markup`, and the
// page's encoding, into `d`.
void decodePiece(std::string_view raw, std::size_t offset, bool markup, Charset& charset,
                 DecodedText& d)
{
    d.text.clear();
    d.offset = offset;
    bool plain = true;
    const bool utf8 = charset.isUtf8();
    for (char c : raw) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((markup && (c == '&' || c == '\r')) || c == '\0' || (u >= 0x80 && !utf8)) {
            plain = false;
            break;
        }
    }
    if (plain) {
        d.identity = true;
        d.text.assign(raw.data(), raw.size());
        return;
    }
    d.identity = false;
    d.from.clear();
    d.to.clear();
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t start = i;
        const std::size_t before = d.text.size();
        char32_t first = 0, second = 0;
        const std::size_t length =
            markup && raw[i] == '&' ? html::characterReference(raw, i, first, second) : 0;
        if (length) {
            appendUtf8(first, d.text);
            if (second)
                appendUtf8(second, d.text);
            i += length;
        } else if (markup) {
            decodeLiteral(raw, i, charset, d.text);
        } else {
            appendDecoded(raw, i, charset, d.text);
        }
        for (std::size_t k = before; k < d.text.size(); ++k) {
            d.from.push_back(static_cast<uint32_t>(offset + start));
            d.to.push_back(static_cast<uint32_t>(offset + i));
        }
    }
}

class PageScanner {
public:
    PageScanner(std::string_view bytes, Charset& charset, PageScan& result)
        : bytes_(bytes), charset_(charset), utf8_("UTF-8"), result_(result)
    {
    }

    void scanMarkup(std::size_t start, bool svgFile);
    void scanStyleSheet(std::size_t begin, std::size_t end);

private:
    struct Frame {
        std::string_view name;
        bool foreign;
    };

    void tagReferences(const html::Tag& tag, bool foreign);
    void decodeValue(const html::Attribute& a)
    {
        decodePiece(value(a), a.valueOffset, true, charset_, decoded_);
    }
    std::string_view value(const html::Attribute& a) const
    {
        return bytes_.substr(a.valueOffset, a.valueLength);
    }
    void addDecodedSpan(std::size_t a, std::size_t b, Origin origin);
    void addUrlValue(const html::Attribute& a, Origin origin);
    void addSrcset(const html::Attribute& a);
    void addMetaRefresh(const html::Attribute& a);
    void addStyleAttribute(const html::Attribute& a);
    void addFromDecoded(const DecodedText& d);
    void addScript(std::size_t begin, std::size_t end);
    void updateFrames(const html::Tag& tag, bool svgFile);
    bool foreignContext(bool svgFile) const
    {
        return frames_.empty() ? svgFile : frames_.back().foreign;
    }

    std::string_view bytes_;
    Charset& charset_;
    Charset utf8_;
    PageScan& result_;
    DecodedText decoded_;
    std::vector<Frame> frames_;
    std::vector<Reference> css_;
};

// Adds decoded_.text[a, b) less the leading and trailing spaces and controls that an
// address never holds; tabs and line ends inside are left out of the url, as browsers do.
void PageScanner::addDecodedSpan(std::size_t a, std::size_t b, Origin origin)
{
    const std::string& t = decoded_.text;
    while (a < b && static_cast<unsigned char>(t[a]) <= 0x20)
        ++a;
    while (b > a && static_cast<unsigned char>(t[b - 1]) <= 0x20)
        --b;
    if (a == b)
        return;
    Reference r;
    r.origin = origin;
    r.url.reserve(b - a);
    for (std::size_t k = a; k < b; ++k)
        if (t[k] != '\t' && t[k] != '\n' && t[k] != '\r')
            r.url.push_back(t[k]);
    r.offset = decoded_.rawBegin(a);
    r.length = decoded_.rawEnd(b - 1) - r.offset;
    result_.references.push_back(std::move(r));
}

void PageScanner::addUrlValue(const html::Attribute& a, Origin origin)
{
    decodeValue(a);
    addDecodedSpan(0, decoded_.text.size(), origin);
}

// Each candidate's address, read the way browsers split a srcset: addresses are runs
// without spaces, a trailing comma ends a candidate, descriptors may hold parentheses.
void PageScanner::addSrcset(const html::Attribute& a)
{
    decodeValue(a);
    const std::string& t = decoded_.text;
    const std::size_t n = t.size();
    std::size_t p = 0;
    for (;;) {
        while (p < n && (isAsciiSpace(t[p]) || t[p] == ','))
            ++p;
        if (p >= n)
            return;
        const std::size_t start = p;
        while (p < n && !isAsciiSpace(t[p]))
            ++p;
        std::size_t end = p;
        if (t[end - 1] == ',') {
            while (end > start && t[end - 1] == ',')
                --end;
        } else {
            enum { InDescriptor, InParens, AfterDescriptor } state = InDescriptor;
            for (; p < n; ++p) {
                const char c = t[p];
                if (state == InParens) {
                    if (c == ')')
                        state = InDescriptor;
                } else if (isAsciiSpace(c)) {
                    state = AfterDescriptor;
                } else if (state == InDescriptor && c == ',') {
                    ++p;
                    break;
                } else {
                    state = c == '(' ? InParens : InDescriptor;
                }
            }
        }
        if (end > start)
            addDecodedSpan(start, end, Origin::Srcset);
    }
}

// The address in a refresh's content ("5; url='next.html'"), read as browsers read it.
void PageScanner::addMetaRefresh(const html::Attribute& a)
{
    decodeValue(a);
    const std::string& t = decoded_.text;
    const std::size_t n = t.size();
    std::size_t p = 0;
    auto skipSpaces = [&] {
        while (p < n && isAsciiSpace(t[p]))
            ++p;
    };
    skipSpaces();
    const std::size_t digits = p;
    while (p < n && t[p] >= '0' && t[p] <= '9')
        ++p;
    if (p == digits && (p >= n || t[p] != '.'))
        return;
    while (p < n && ((t[p] >= '0' && t[p] <= '9') || t[p] == '.'))
        ++p;
    if (p < n) {
        if (t[p] != ';' && t[p] != ',' && !isAsciiSpace(t[p]))
            return;
        skipSpaces();
        if (p < n && (t[p] == ';' || t[p] == ','))
            ++p;
        skipSpaces();
    }
    if (p >= n)
        return;
    std::size_t start = p;
    std::size_t end = n;
    auto is = [&](char lower) { return p < n && (t[p] | 0x20) == lower; };
    if (is('u')) {
        ++p;
        if (is('r')) {
            ++p;
            if (is('l')) {
                ++p;
                skipSpaces();
                if (p < n && t[p] == '=') {
                    ++p;
                    skipSpaces();
                    start = p;
                    if (p < n && (t[p] == '"' || t[p] == '\'')) {
                        const std::size_t close = t.find(t[p], p + 1);
                        start = p + 1;
                        if (close != std::string::npos)
                            end = close;
                    }
                }
            }
        }
    } else if (t[p] == '"' || t[p] == '\'') {
        const std::size_t close = t.find(t[p], p + 1);
        start = p + 1;
        if (close != std::string::npos)
            end = close;
    }
    if (start < end)
        addDecodedSpan(start, end, Origin::MetaRefresh);
}

// Moves the references css_ found in decoded text into the result, their spans put back
// onto the page's own bytes. An empty reference has no bytes to map and is dropped.
void PageScanner::addFromDecoded(const DecodedText& d)
{
    for (Reference& r : css_) {
        if (r.length == 0)
            continue;
        const std::size_t offset = d.rawBegin(r.offset);
        r.length = d.rawEnd(r.offset + r.length - 1) - offset;
        r.offset = offset;
        result_.references.push_back(std::move(r));
    }
}

void PageScanner::addStyleAttribute(const html::Attribute& a)
{
    decodeValue(a);
    css_.clear();
    if (decoded_.identity)
        scanCss(value(a), charset_, css_);
    else
        scanCss(decoded_.text, utf8_, css_);
    addFromDecoded(decoded_);
}

void PageScanner::scanStyleSheet(std::size_t begin, std::size_t end)
{
    const std::string_view text = bytes_.substr(begin, end - begin);
    css_.clear();
    if (charset_.isSingleByte() || charset_.isUtf8()) {
        // Every byte that matters to CSS is the ASCII character it looks like.
        scanCss(text, charset_, css_);
        for (Reference& r : css_) {
            r.offset += begin;
            result_.references.push_back(std::move(r));
        }
        return;
    }
    // A multi-byte encoding may hide a backslash inside a character: decode first.
    DecodedText d;
    decodePiece(text, begin, false, charset_, d);
    scanCss(d.text, utf8_, css_);
    addFromDecoded(d);
}

void PageScanner::addScript(std::size_t begin, std::size_t end)
{
    std::string_view text = bytes_.substr(begin, end - begin);
    std::string script;
    // In SVG a script's text is often wrapped in a CDATA section.
    for (;;) {
        const std::size_t open = text.find("<![CDATA[");
        if (open == std::string_view::npos)
            break;
        const std::size_t close = text.find("]]>", open);
        decodePiece(text.substr(0, open), 0, false, charset_, decoded_);
        script += decoded_.text;
        if (close == std::string_view::npos) {
            text = text.substr(open + 9);
            break;
        }
        decodePiece(text.substr(open + 9, close - open - 9), 0, false, charset_, decoded_);
        script += decoded_.text;
        text = text.substr(close + 3);
    }
    decodePiece(text, 0, false, charset_, decoded_);
    script += decoded_.text;
    if (std::any_of(script.begin(), script.end(), [](char c) { return !isAsciiSpace(c); }))
        result_.inlineScripts.push_back(std::move(script));
}

void PageScanner::tagReferences(const html::Tag& tag, bool foreign)
{
    const bool base = !foreign && nameIs(tag.name, "base");
    const bool meta = !foreign && nameIs(tag.name, "meta");
    const html::Attribute* refreshContent = nullptr;
    bool refresh = false;
    for (const html::Attribute& a : tag.attributes) {
        const std::string_view name = a.name;
        if (name.size() < 3 || name.size() > 10)
            continue;
        if (nameIs(name, "href")) {
            addUrlValue(a, base ? Origin::BaseHref : Origin::Attribute);
        } else if (nameIs(name, "src") || nameIs(name, "action") ||
                   nameIs(name, "background") || nameIs(name, "poster") ||
                   nameIs(name, "data") || nameIs(name, "cite") || nameIs(name, "longdesc") ||
                   nameIs(name, "usemap") || nameIs(name, "formaction") ||
                   nameIs(name, "xlink:href")) {
            addUrlValue(a, Origin::Attribute);
        } else if (nameIs(name, "srcset")) {
            addSrcset(a);
        } else if (nameIs(name, "style")) {
            addStyleAttribute(a);
        } else if (meta && nameIs(name, "http-equiv")) {
            decodeValue(a);
            refresh = nameIs(decoded_.text, "refresh");
        } else if (meta && nameIs(name, "content")) {
            refreshContent = &a;
        }
    }
    if (refresh && refreshContent) {
        // Its place among the references: where its content attribute stands.
        const std::size_t before = result_.references.size();
        addMetaRefresh(*refreshContent);
        if (result_.references.size() > before) {
            auto& refs = result_.references;
            const std::size_t offset = refs.back().offset;
            auto it = refs.begin() + static_cast<std::ptrdiff_t>(before);
            while (it != refs.begin() && (it - 1)->offset > offset)
                --it;
            std::rotate(it, refs.end() - 1, refs.end());
        }
    }
}

bool isBreakout(std::string_view name)
{
    static const char* const kNames[] = {
        "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
        "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li",
        "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span",
        "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var"};
    for (const char* n : kNames)
        if (nameIs(name, n))
            return true;
    return false;
}

// Keeps track of SVG and MathML inside HTML (and HTML inside SVG's foreignObject), which
// decides whether <style>, <script> and <title> have raw text and whether CDATA exists.
void PageScanner::updateFrames(const html::Tag& tag, bool svgFile)
{
    const bool foreign = foreignContext(svgFile);
    if (tag.endTag) {
        for (std::size_t k = frames_.size(); k > 0; --k)
            if (nameIs(tag.name, frames_[k - 1].name)) {
                frames_.resize(k - 1);
                break;
            }
        return;
    }
    if (tag.selfClosing)
        return;
    if (!foreign) {
        if (nameIs(tag.name, "svg"))
            frames_.push_back({"svg", true});
        else if (nameIs(tag.name, "math"))
            frames_.push_back({"math", true});
        return;
    }
    if (!frames_.empty() && isBreakout(tag.name)) {
        while (!frames_.empty() && frames_.back().foreign)
            frames_.pop_back();
        return;
    }
    static const char* const kHtmlInside[] = {"foreignobject", "desc", "title", "mi",
                                             "mo", "mn", "ms", "mtext"};
    for (const char* n : kHtmlInside)
        if (nameIs(tag.name, n)) {
            frames_.push_back({n, false});
            return;
        }
}

// Whether the page is XML (an SVG file, or XHTML that starts with an XML declaration):
// then "<script/>" is an empty element, not the start of everything after it, and CDATA
// sections may stand anywhere.
bool startsAsXml(std::string_view bytes, std::size_t start)
{
    while (start < bytes.size() && isAsciiSpace(bytes[start]))
        ++start;
    return bytes.compare(start, 5, "<?xml") == 0;
}

void PageScanner::scanMarkup(std::size_t start, bool svgFile)
{
    const bool xml = svgFile || startsAsXml(bytes_, start);
    html::Tokenizer tokenizer(bytes_, start);
    tokenizer.setCdataAllowed(xml);
    html::Tag tag;
    // A <style> or <script> in SVG: its text runs to the next tag.
    enum class Pending { Nothing, Style, Script } pending = Pending::Nothing;
    std::size_t pendingStart = 0;
    auto finishPending = [&](std::size_t end) {
        if (pending == Pending::Style)
            scanStyleSheet(pendingStart, end);
        else if (pending == Pending::Script)
            addScript(pendingStart, end);
        pending = Pending::Nothing;
    };
    while (tokenizer.next(tag)) {
        finishPending(tag.begin);
        const bool foreign = foreignContext(svgFile);
        if (!tag.endTag)
            tagReferences(tag, foreign);
        if (!tag.endTag && !(tag.selfClosing && xml)) {
            const std::string_view name = tag.name;
            if (foreign) {
                if (!tag.selfClosing && (nameIs(name, "style") || nameIs(name, "script"))) {
                    pending = nameIs(name, "style") ? Pending::Style : Pending::Script;
                    pendingStart = tag.end;
                }
            } else if (nameIs(name, "script") || nameIs(name, "style")) {
                const bool script = nameIs(name, "script");
                tokenizer.setTextState(script ? html::TextState::ScriptData
                                              : html::TextState::RawText,
                                       script ? "script" : "style");
                const std::size_t textStart = tag.end;
                const bool closed = tokenizer.next(tag);
                const std::size_t textEnd = closed ? tag.begin : bytes_.size();
                if (script)
                    addScript(textStart, textEnd);
                else
                    scanStyleSheet(textStart, textEnd);
                if (!closed)
                    break;
            } else if (nameIs(name, "textarea") || nameIs(name, "title")) {
                tokenizer.setTextState(html::TextState::RcData, name);
            } else if (nameIs(name, "xmp") || nameIs(name, "iframe") ||
                       nameIs(name, "noembed") || nameIs(name, "noframes")) {
                tokenizer.setTextState(html::TextState::RawText, name);
            } else if (nameIs(name, "plaintext")) {
                tokenizer.setTextState(html::TextState::PlainText);
            }
        }
        updateFrames(tag, svgFile);
        tokenizer.setCdataAllowed(xml || foreignContext(svgFile));
    }
    finishPending(bytes_.size());
}

}  // namespace

PageScan scanPage(FileKind kind, std::string_view bytes)
{
    PageScan result;
    if (kind != FileKind::Html && kind != FileKind::Css && kind != FileKind::Svg)
        return result;
    const DeclaredCharset declared = kind == FileKind::Html  ? declaredHtmlCharset(bytes)
                                     : kind == FileKind::Css ? declaredCssCharset(bytes)
                                                             : declaredXmlCharset(bytes);
    if (declared.utf16) {
        result.charset = declared.label;
        result.ok = false;
        result.problem = "written in UTF-16, which site mode cannot read";
        return result;
    }
    std::string label = declared.label;
    if (label.empty())
        label = isValidUtf8(bytes) ? "UTF-8" : "windows-1252";
    Charset charset(label);
    if (!charset.usable()) {
        result.ok = false;
        result.charset = label;
        result.problem = "written in " + label + ", which site mode cannot read";
        return result;
    }
    result.charset = charset.name();
    PageScanner scanner(bytes, charset, result);
    if (kind == FileKind::Css)
        scanner.scanStyleSheet(declared.bomLength, bytes.size());
    else
        scanner.scanMarkup(declared.bomLength, kind == FileKind::Svg);
    return result;
}

std::string percentDecoded(std::string_view text)
{
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

namespace {

// The lower-case form of one code point, as LowerName maps it.
char32_t lowerCodePoint(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

void appendHex(uint32_t value, bool upper, std::size_t minDigits, std::string& out)
{
    char digits[8];
    std::size_t n = 0;
    do {
        const int d = static_cast<int>(value % 16);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
        value /= 16;
    } while (value);
    for (std::size_t k = n; k < minDigits; ++k)
        out.push_back('0');
    while (n)
        out.push_back(digits[--n]);
}

// Whether the hex digits in `text` are written in upper case (true when none are letters).
bool upperHex(std::string_view text)
{
    for (char c : text)
        if (c >= 'a' && c <= 'f')
            return false;
    return true;
}

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that starts none.
int utf8Length(unsigned char b)
{
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

bool percentAt(std::string_view raw, std::size_t i)
{
    return i + 2 < raw.size() && raw[i] == '%' && isHex(raw[i + 1]) && isHex(raw[i + 2]);
}

// One unit of an address as written: a literal character, a character reference, a CSS
// escape, or a %-escaped character (one to four %XX for one UTF-8 character). Character
// references and CSS escapes may both occur in CSS: a style attribute is markup too.
struct Unit {
    enum Kind { Literal, CharRef, CssEscape, Percent, Other } kind = Other;
    std::size_t length = 0;
    int32_t code = -1;       // the character it stands for, -1 when none or undecodable
};

Unit unitAt(std::string_view raw, std::size_t i, bool markup, Charset& charset)
{
    Unit u;
    const char c = raw[i];
    if (c == '&') {
        // In CSS only a reference closed by ';' counts: a style attribute's url() may hold
        // one ("url(Caf&eacute;.png)"), a style sheet's bytes practically never.
        char32_t first, second;
        const std::size_t length = html::characterReference(raw, i, first, second);
        if (length && (markup || raw[i + length - 1] == ';')) {
            u.kind = Unit::CharRef;
            u.length = length;
            u.code = second ? -1 : static_cast<int32_t>(first);
            return u;
        }
    }
    if (!markup && c == '\\' && i + 1 < raw.size() && raw[i + 1] != '\n' &&
        raw[i + 1] != '\r' && raw[i + 1] != '\f') {
        std::size_t k = i + 1;
        u.kind = Unit::CssEscape;
        if (isHex(raw[k])) {
            uint32_t value = 0;
            for (int digits = 0; digits < 6 && k < raw.size() && isHex(raw[k]); ++digits, ++k)
                value = value * 16 + static_cast<uint32_t>(hexValue(raw[k]));
            if (k < raw.size() && isAsciiSpace(raw[k]))
                k += raw[k] == '\r' && k + 1 < raw.size() && raw[k + 1] == '\n' ? 2 : 1;
            u.code = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)
                         ? -1
                         : static_cast<int32_t>(value);
        } else {
            u.code = charset.next(raw, k);
        }
        u.length = k - i;
        return u;
    }
    if (percentAt(raw, i)) {
        u.kind = Unit::Percent;
        const unsigned char lead =
            static_cast<unsigned char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
        const int length = utf8Length(lead);
        u.length = 3;
        if (length == 1)
            u.code = lead;  // lowered like any letter; it never splits the path, though
        if (length <= 1)
            return u;
        char bytes[4] = {static_cast<char>(lead)};
        for (int k = 1; k < length; ++k) {
            const std::size_t at = i + 3 * static_cast<std::size_t>(k);
            if (!percentAt(raw, at))
                return u;
            bytes[k] = static_cast<char>(hexValue(raw[at + 1]) * 16 + hexValue(raw[at + 2]));
        }
        std::size_t k = 0;
        Charset utf8("UTF-8");
        const std::string_view sequence(bytes, static_cast<std::size_t>(length));
        const int32_t code = utf8.next(sequence, k);
        if (code >= 0 && k == static_cast<std::size_t>(length)) {
            u.code = code;
            u.length = 3 * static_cast<std::size_t>(length);
        }
        return u;
    }
    u.kind = Unit::Literal;
    std::size_t k = i;
    u.code = charset.next(raw, k);
    u.length = k - i;
    return u;
}

// Appends `unit` (the text `text`) spelling `lower` instead, in the unit's own style.
void appendLowered(const Unit& unit, std::string_view text, char32_t lower, bool markup,
                   Charset& charset, std::string& out)
{
    auto escaped = [&] {  // for a character the page's encoding cannot spell
        if (markup) {
            out += "&#x";
            appendHex(lower, true, 1, out);
            out.push_back(';');
        } else {
            out.push_back('\\');
            appendHex(lower, true, 1, out);
            out.push_back(' ');
        }
    };
    switch (unit.kind) {
    case Unit::Literal:
        if (!charset.encode(lower, out))
            escaped();
        return;
    case Unit::Percent: {
        std::string bytes;
        appendUtf8(lower, bytes);
        const bool upper = upperHex(text);
        for (char b : bytes) {
            out.push_back('%');
            appendHex(static_cast<unsigned char>(b), upper, 2, out);
        }
        return;
    }
    case Unit::CharRef: {
        const bool semicolon = text.back() == ';';
        if (text.size() > 2 && text[1] == '#') {
            const bool hex = text[2] == 'x' || text[2] == 'X';
            out += text.substr(0, hex ? 3 : 2);
            if (hex)
                appendHex(lower, upperHex(text.substr(3)), 1, out);
            else
                out += std::to_string(lower);
        } else {
            // A named reference: its lower-case twin when HTML has one ("&Eacute;" gives
            // "&eacute;"), else the number.
            const std::string_view name = text.substr(1);
            std::string twin(name);
            for (char& ch : twin)
                ch = static_cast<char>(lowerCodePoint(static_cast<unsigned char>(ch)));
            const html::NamedReference* ref = html::findNamedReference(twin);
            if (!ref || ref->first != lower || ref->second != 0) {
                twin.assign(name);
                twin[0] = static_cast<char>(lowerCodePoint(static_cast<unsigned char>(twin[0])));
                ref = html::findNamedReference(twin);
            }
            if (ref && ref->first == lower && ref->second == 0) {
                out.push_back('&');
                out += twin;
                return;
            }
            out += "&#";
            out += std::to_string(lower);
            out.push_back(';');
            return;
        }
        if (semicolon)
            out.push_back(';');
        return;
    }
    case Unit::CssEscape: {
        if (text.size() > 1 && isHex(text[1])) {
            std::size_t digits = 1;
            while (digits < text.size() && digits <= 6 && isHex(text[digits]))
                ++digits;
            --digits;
            out.push_back('\\');
            appendHex(lower, upperHex(text.substr(1, digits)), digits, out);
            out += text.substr(1 + digits);  // the space that ended the escape, if any
        } else {
            out.push_back('\\');
            if (!charset.encode(lower, out)) {
                out.pop_back();
                escaped();
            }
        }
        return;
    }
    case Unit::Other:
        break;
    }
    out += text;
}

}  // namespace

std::string lowerSegments(std::string_view raw, Origin origin, const std::string& charsetName,
                          const std::vector<int>& lowerSegments)
{
    Charset named(charsetName);
    std::optional<Charset> fallback;
    if (!named.usable())
        fallback.emplace("UTF-8");
    Charset& charset = fallback ? *fallback : named;
    const bool markup = origin != Origin::CssUrl && origin != Origin::CssImport;
    std::string out;
    out.reserve(raw.size() + 8);
    int segment = 0;
    bool lowering =
        std::find(lowerSegments.begin(), lowerSegments.end(), 0) != lowerSegments.end();
    std::size_t i = 0;
    while (i < raw.size()) {
        const Unit unit = unitAt(raw, i, markup, charset);
        const std::string_view text = raw.substr(i, unit.length);
        i += unit.length;
        if (unit.kind != Unit::Percent && (unit.code == '?' || unit.code == '#')) {
            out += text;
            break;  // the query and the fragment are never touched
        }
        if (unit.kind != Unit::Percent && (unit.code == '/' || unit.code == '\\')) {
            ++segment;
            lowering = std::find(lowerSegments.begin(), lowerSegments.end(), segment) !=
                       lowerSegments.end();
        }
        if (lowering && unit.code >= 0) {
            const char32_t lower = lowerCodePoint(static_cast<char32_t>(unit.code));
            if (lower != static_cast<char32_t>(unit.code)) {
                appendLowered(unit, text, lower, markup, charset, out);
                continue;
            }
        }
        out += text;
    }
    out += raw.substr(i);
    return out;
}

}  // namespace nimbrel::site
