#include "site/scan.h"

#include "site/address.h"
#include "site/charset.h"
#include "site/css_scan.h"
#include "site/html_tokenizer.h"
#include "site/html_tree.h"
#include "site/scan_chars.h"

#include <algorithm>

namespace nimbrel::site {

namespace {

using html::nameIs;

// How deep <noframes>, <noscript> and <noembed> content is read as markup inside itself.
constexpr int kMaxNesting = 4;

class PageScanner {
public:
    PageScanner(std::string_view bytes, Charset& charset, PageScan& result)
        : bytes_(bytes), charset_(charset), utf8_("UTF-8"), result_(result)
    {
    }

    // Reads [start, end) as markup. `nested`: how deep inside content meant for other
    // user agents; a <base> there is not the page's.
    void scanMarkup(std::size_t start, std::size_t end, bool xml, bool svgFile, int nested);
    void scanStyleSheet(std::size_t begin, std::size_t end);

private:
    void tagReferences(const html::Tag& tag, bool foreign, bool inert);
    void decodeValue(const html::Attribute& a)
    {
        decodeText(value(a), a.valueOffset, true, charset_, decoded_);
    }
    std::string_view value(const html::Attribute& a) const
    {
        return bytes_.substr(a.valueOffset, a.valueLength);
    }
    bool addSpan(std::size_t offset, std::size_t length, Layers layers, Origin origin);
    void addDecodedSpan(std::size_t a, std::size_t b, Origin origin);
    void addUrlValue(const html::Attribute& a, Origin origin);
    void addSrcset(const html::Attribute& a);
    void addList(const html::Attribute& a, Origin origin);
    void addMetaRefresh(const html::Attribute& a);
    void addStyleAttribute(const html::Attribute& a);
    void addFromDecoded(const DecodedText& d, Layers layers);
    void addScript(std::size_t begin, std::size_t end);

    std::string_view bytes_;
    Charset& charset_;
    Charset utf8_;
    PageScan& result_;
    DecodedText decoded_;
    std::vector<CssSpan> css_;
};

bool PageScanner::addSpan(std::size_t offset, std::size_t length, Layers layers, Origin origin)
{
    std::vector<Reference>& refs = result_.references;
    if (makeReference(bytes_, offset, length, layers, origin, charset_, result_.urls,
                      refs.emplace_back()))
        return true;
    refs.pop_back();
    return false;
}

// Adds the address at decoded_.text[a, b).
void PageScanner::addDecodedSpan(std::size_t a, std::size_t b, Origin origin)
{
    if (a >= b)
        return;
    const std::size_t offset = decoded_.rawBegin(a);
    addSpan(offset, decoded_.rawEnd(b - 1) - offset, Layers::Markup, origin);
}

void PageScanner::addUrlValue(const html::Attribute& a, Origin origin)
{
    addSpan(a.valueOffset, a.valueLength, Layers::Markup, origin);
}

// An applet's or object's archive: addresses apart by commas or spaces.
void PageScanner::addList(const html::Attribute& a, Origin origin)
{
    decodeValue(a);
    const std::string& t = decoded_.text;
    std::size_t p = 0;
    while (p < t.size()) {
        while (p < t.size() && (isAsciiSpace(t[p]) || t[p] == ','))
            ++p;
        const std::size_t start = p;
        while (p < t.size() && !isAsciiSpace(t[p]) && t[p] != ',')
            ++p;
        addDecodedSpan(start, p, origin);
    }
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

// Adds the addresses css_ found in decoded text, their spans put back onto the page's own
// bytes.
void PageScanner::addFromDecoded(const DecodedText& d, Layers layers)
{
    for (const CssSpan& span : css_) {
        const std::size_t offset = d.rawBegin(span.offset);
        addSpan(offset, d.rawEnd(span.offset + span.length - 1) - offset, layers, span.origin);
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
    addFromDecoded(decoded_, Layers::StyleAttribute);
}

void PageScanner::scanStyleSheet(std::size_t begin, std::size_t end)
{
    const std::string_view text = bytes_.substr(begin, end - begin);
    css_.clear();
    if (charset_.isSingleByte() || charset_.isUtf8()) {
        // Every byte that matters to CSS is the ASCII character it looks like.
        scanCss(text, charset_, css_);
        for (const CssSpan& span : css_)
            addSpan(begin + span.offset, span.length, Layers::StyleSheet, span.origin);
        return;
    }
    // A multi-byte encoding may hide a backslash inside a character: decode first.
    DecodedText d;
    decodeText(text, begin, false, charset_, d);
    scanCss(d.text, utf8_, css_);
    addFromDecoded(d, Layers::StyleSheet);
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
        decodeText(text.substr(0, open), 0, false, charset_, decoded_);
        script += decoded_.text;
        if (close == std::string_view::npos) {
            text = text.substr(open + 9);
            break;
        }
        decodeText(text.substr(open + 9, close - open - 9), 0, false, charset_, decoded_);
        script += decoded_.text;
        text = text.substr(close + 3);
    }
    decodeText(text, 0, false, charset_, decoded_);
    script += decoded_.text;
    if (std::any_of(script.begin(), script.end(), [](char c) { return !isAsciiSpace(c); }))
        result_.inlineScripts.push_back(std::move(script));
}

// The attributes that hold addresses or decide how they are read.
enum class Attr {
    Other,
    Href,
    Url,  // src, action, background, poster, data, cite, longdesc, usemap, formaction,
          // xlink:href
    Srcset,  // srcset, imagesrcset
    Style,
    Codebase,
    Archive,
    Code,
    Classid,
    HttpEquiv,
    Content,
};

// Which of them `name` is, by its length and first letter before its letters.
Attr attributeOf(std::string_view name)
{
    if (name.size() < 3 || name.size() > 11)
        return Attr::Other;
    const char first = lowerAscii(name[0]);
    auto is = [&](const char* lower, Attr attr) {
        return first == lower[0] && nameIs(name, lower) ? attr : Attr::Other;
    };
    switch (name.size()) {
    case 3:
        return is("src", Attr::Url);
    case 4:
        switch (first) {
        case 'h': return is("href", Attr::Href);
        case 'd': return is("data", Attr::Url);
        case 'c': return nameIs(name, "cite") ? Attr::Url : is("code", Attr::Code);
        default: return Attr::Other;
        }
    case 5:
        return is("style", Attr::Style);
    case 6:
        switch (first) {
        case 'a': return is("action", Attr::Url);
        case 'p': return is("poster", Attr::Url);
        case 'u': return is("usemap", Attr::Url);
        case 's': return is("srcset", Attr::Srcset);
        default: return Attr::Other;
        }
    case 7:
        switch (first) {
        case 'a': return is("archive", Attr::Archive);
        case 'c': return nameIs(name, "classid") ? Attr::Classid : is("content", Attr::Content);
        default: return Attr::Other;
        }
    case 8:
        return first == 'l' ? is("longdesc", Attr::Url) : is("codebase", Attr::Codebase);
    case 10:
        switch (first) {
        case 'b': return is("background", Attr::Url);
        case 'f': return is("formaction", Attr::Url);
        case 'x': return is("xlink:href", Attr::Url);
        case 'h': return is("http-equiv", Attr::HttpEquiv);
        default: return Attr::Other;
        }
    case 11:
        return is("imagesrcset", Attr::Srcset);
    default:
        return Attr::Other;
    }
}

// The names attributeOf knows, for the tokenizer to keep no others.
constexpr html::NameFilter attributeFilter()
{
    html::NameFilter filter;
    for (const char* name : {"src", "href", "data", "cite", "code", "style", "action", "poster",
                             "usemap", "srcset", "archive", "classid", "content", "longdesc",
                             "codebase", "background", "formaction", "xlink:href",
                             "http-equiv", "imagesrcset"})
        filter.keep(name);
    return filter;
}
constexpr html::NameFilter kAttributeFilter = attributeFilter();

// `inert`: the tag is not part of the page's document as a browser builds it (inside
// <template>, or in content for other user agents), so a <base> there is no base.
void PageScanner::tagReferences(const html::Tag& tag, bool foreign, bool inert)
{
    const std::size_t length = tag.name.size();
    const bool html = !foreign && (length == 4 || length == 6);
    const bool base = html && !inert && nameIs(tag.name, "base");
    const bool meta = html && nameIs(tag.name, "meta");
    const bool applet = html && nameIs(tag.name, "applet");
    const bool object = html && nameIs(tag.name, "object");
    const html::Attribute* refreshContent = nullptr;
    bool refresh = false;
    // An applet's or object's own addresses are relative to its codebase, which may come
    // after them: they are marked, then pointed at it.
    constexpr int kToCodebase = -2;
    const std::size_t first = result_.references.size();
    int codebase = -1;
    auto addRelative = [&](const html::Attribute& a, bool list) {
        const std::size_t before = result_.references.size();
        if (list)
            addList(a, Origin::Attribute);
        else
            addUrlValue(a, Origin::Attribute);
        for (std::size_t k = before; k < result_.references.size(); ++k)
            result_.references[k].base = kToCodebase;
    };
    for (const html::Attribute& a : tag.attributes) {
        switch (attributeOf(a.name)) {
        case Attr::Other:
            break;
        case Attr::Href:
            addUrlValue(a, base ? Origin::BaseHref : Origin::Attribute);
            break;
        case Attr::Url:
            addUrlValue(a, Origin::Attribute);
            break;
        case Attr::Srcset:
            addSrcset(a);
            break;
        case Attr::Style:
            addStyleAttribute(a);
            break;
        case Attr::Codebase:
            if ((applet || object) &&
                addSpan(a.valueOffset, a.valueLength, Layers::Markup, Origin::Codebase))
                codebase = static_cast<int>(result_.references.size() - 1);
            break;
        case Attr::Archive:
            if (applet || object)
                addRelative(a, true);
            break;
        case Attr::Code:
            if (applet)
                addRelative(a, false);
            break;
        case Attr::Classid:
            if (object)
                addRelative(a, false);
            break;
        case Attr::HttpEquiv:
            if (meta) {
                decodeValue(a);
                refresh = nameIs(decoded_.text, "refresh");
            }
            break;
        case Attr::Content:
            if (meta)
                refreshContent = &a;
            break;
        }
    }
    if (applet || object)
        for (std::size_t k = first; k < result_.references.size(); ++k)
            if (result_.references[k].base == kToCodebase)
                result_.references[k].base = codebase;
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

// Whether the page is XML (an SVG file, or XHTML that starts with an XML declaration):
// then "<script/>" is an empty element, not the start of everything after it, and CDATA
// sections may stand anywhere.
bool startsAsXml(std::string_view bytes, std::size_t start)
{
    while (start < bytes.size() && isAsciiSpace(bytes[start]))
        ++start;
    return bytes.compare(start, 5, "<?xml") == 0;
}

void PageScanner::scanMarkup(std::size_t start, std::size_t end, bool xml, bool svgFile,
                             int nested)
{
    html::TreeRules rules(xml, svgFile);
    html::Tokenizer tokenizer(bytes_.substr(0, end), start);
    tokenizer.setCdataAllowed(rules.cdataAllowed());
    tokenizer.keepAttributes(&kAttributeFilter);
    html::Tag tag;
    html::Opened opened;
    // A <style> or <script> in SVG: its text runs to the next tag.
    html::Content pending = html::Content::Markup;
    std::size_t pendingStart = 0;
    auto finishPending = [&](std::size_t at) {
        if (pending == html::Content::StyleSheet)
            scanStyleSheet(pendingStart, at);
        else if (pending == html::Content::Script)
            addScript(pendingStart, at);
        pending = html::Content::Markup;
    };
    // In plain HTML, with no SVG <style> or <script> waiting for the next tag, the tags that
    // change nothing here are not even reported.
    auto passOver = [&] {
        const bool plain = rules.plain() && pending == html::Content::Markup;
        tokenizer.passOver(plain ? &html::kOtherContent : nullptr);
    };
    passOver();
    while (tokenizer.next(tag)) {
        finishPending(tag.begin);
        if (tag.endTag) {
            rules.endTag(tag);
            tokenizer.setCdataAllowed(rules.cdataAllowed());
            passOver();
            continue;
        }
        if (!tag.attributes.empty())
            tagReferences(tag, rules.foreign(), nested > 0 || rules.inTemplate());
        rules.startTag(tag, opened);
        if (opened.toNextTag) {
            pending = opened.content;
            pendingStart = tag.end;
        } else if (opened.content == html::Content::Text) {
            tokenizer.setTextState(opened.state, tag.name);
        } else if (opened.content != html::Content::Markup) {
            tokenizer.setTextState(opened.state, tag.name);
            const std::size_t textStart = tag.end;
            const bool closed = tokenizer.next(tag);
            const std::size_t textEnd = closed ? tag.begin : end;
            if (opened.content == html::Content::Script)
                addScript(textStart, textEnd);
            else if (opened.content == html::Content::StyleSheet)
                scanStyleSheet(textStart, textEnd);
            else if (nested < kMaxNesting)
                scanMarkup(textStart, textEnd, xml, false, nested + 1);
            if (!closed)
                break;
            rules.endTag(tag);
        }
        tokenizer.setCdataAllowed(rules.cdataAllowed());
        passOver();
    }
    finishPending(end);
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
    result.decoder = std::make_shared<Charset>(label);
    Charset& charset = *result.decoder;
    if (!charset.usable()) {
        result.ok = false;
        result.charset = label;
        result.problem = "written in " + label + ", which site mode cannot read";
        return result;
    }
    result.charset = charset.name();
    // Pages hold a reference every few hundred bytes: the list is seldom copied as it grows.
    result.references.reserve(bytes.size() / 256 + 8);
    PageScanner scanner(bytes, charset, result);
    if (kind == FileKind::Css) {
        scanner.scanStyleSheet(declared.bomLength, bytes.size());
    } else {
        const bool svg = kind == FileKind::Svg;
        scanner.scanMarkup(declared.bomLength, bytes.size(),
                           svg || startsAsXml(bytes, declared.bomLength), svg, 0);
    }
    return result;
}

}  // namespace nimbrel::site
