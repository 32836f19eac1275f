#include "site/scan.h"

#include "site/address.h"
#include "site/charset.h"
#include "site/css_scan.h"
#include "site/html_tokenizer.h"
#include "site/html_tree.h"
#include "site/js_tokenizer.h"
#include "site/scan_chars.h"
#include "site/script_scan.h"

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
    // A whole script file.
    void scanScriptFile(std::size_t begin, std::size_t end)
    {
        scriptIsCode_ = true;
        scriptIsModule_ = false;
        addScript(begin, end);
    }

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
    void noteScript(std::size_t begin, std::size_t end);
    void addScriptLiterals(std::string_view script, const DecodedText* decoded,
                           std::size_t offset, Layers layers);
    void addHandler(const html::Attribute& a, std::size_t skip);
    void addJavascriptUrl(const html::Attribute& a);
    void addInOrder(const html::Attribute& a, Origin origin);
    void markupFound(std::size_t before, bool xml, int nested);
    void addDirective(std::size_t begin, std::size_t end);
    void addInstruction(std::size_t begin, std::size_t end);

public:
    bool xmlData = false;   // a data file (sitemap, feed): only its own carriers are read
    bool xmlMarkup = false;  // the page is read as XML
    // A web app manifest: the strings of its address fields.
    void scanManifest(std::size_t begin, std::size_t end);

private:
    void dataTag(const html::Tag& tag);
    void addElementText(std::size_t begin, std::size_t end);

    std::string_view bytes_;
    Charset& charset_;
    Charset utf8_;
    PageScan& result_;
    DecodedText decoded_;
    std::vector<CssSpan> css_;
    std::vector<ScriptLiteral> literals_;
    std::vector<html::Markup> markup_;
    // A data file's element whose text is an address (<loc>, an RSS <link>): where its
    // text starts, until the next tag.
    std::size_t elementText_ = std::string_view::npos;
    bool scriptIsCode_ = true;    // the <script> being read holds JavaScript
    bool scriptIsModule_ = false;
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

// A script that is not read for its literals: kept whole (decoded to UTF-8, CDATA
// sections unwrapped) for its mentions of names to be listed.
void PageScanner::noteScript(std::size_t begin, std::size_t end)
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
        result_.scriptNotes.push_back({begin, std::move(script)});
}

// The literals of `script`: at `offset` of the page when `decoded` is null (the page's own
// bytes), else the text of `decoded`, whose spans are put back onto the page's bytes.
void PageScanner::addScriptLiterals(std::string_view script, const DecodedText* decoded,
                                    std::size_t offset, Layers layers)
{
    auto rawBegin = [&](std::size_t k) { return decoded ? decoded->rawBegin(k) : offset + k; };
    auto rawEnd = [&](std::size_t k) { return decoded ? decoded->rawEnd(k) : offset + k + 1; };
    if (!findScriptLiterals(script, scriptIsModule_, literals_)) {
        if (std::any_of(script.begin(), script.end(), [](char c) { return !isAsciiSpace(c); }))
            result_.scriptNotes.push_back({rawBegin(0), std::string(script)});
        return;
    }
    for (const ScriptLiteral& literal : literals_) {
        const std::size_t begin = rawBegin(literal.offset);
        const std::size_t end = rawEnd(literal.offset + literal.length - 1);
        std::vector<Reference>& refs = result_.references;
        const std::size_t before = refs.size();
        const bool added = addSpan(begin, end - begin, layers, Origin::Script);
        if (added && !literal.joined && refs.back().offset == begin &&
            refs.back().length == end - begin && looksLikeAddress(refs.back().url))
            continue;
        if (added) {
            if (literal.joined)
                result_.scriptNotes.push_back({begin, std::string(refs.back().url)});
            refs.resize(before);
        }
    }
}

void PageScanner::addScript(std::size_t begin, std::size_t end)
{
    const std::string_view text = bytes_.substr(begin, end - begin);
    // Read as it stands only where each of its bytes is the character it looks like, and (in
    // XML) no character reference or CDATA section stands in it.
    const bool asItStands = (charset_.isSingleByte() || charset_.isUtf8()) &&
                            (!xmlMarkup || (findByte(text, '&') == std::string_view::npos &&
                                            text.find("<![CDATA[") == std::string_view::npos));
    if (!scriptIsCode_ || !asItStands) {
        noteScript(begin, end);
        return;
    }
    addScriptLiterals(text, nullptr, begin, Layers::Script);
}

// An event handler's script: the attribute's value with character references read, less
// `skip` bytes ("javascript:").
void PageScanner::addHandler(const html::Attribute& a, std::size_t skip)
{
    decodeValue(a);
    if (decoded_.text.size() <= skip)
        return;
    const bool module = scriptIsModule_;
    scriptIsModule_ = false;
    // Its spans are put back onto the page through decoded_, which reading a reference
    // leaves alone.
    DecodedText handler = decoded_;
    handler.text.erase(0, skip);
    if (!handler.identity) {
        handler.from.erase(handler.from.begin(), handler.from.begin() + static_cast<std::ptrdiff_t>(skip));
        handler.to.erase(handler.to.begin(), handler.to.begin() + static_cast<std::ptrdiff_t>(skip));
    } else {
        handler.offset += skip;
    }
    addScriptLiterals(handler.text, &handler, 0, Layers::ScriptAttribute);
    scriptIsModule_ = module;
}

// A javascript: address: its script, when no %-escape stands in it (those are read before
// the script runs, a layer this program does not rewrite: then it is listed).
void PageScanner::addJavascriptUrl(const html::Attribute& a)
{
    decodeValue(a);
    const std::string& t = decoded_.text;
    std::size_t p = 0;
    while (p < t.size() && static_cast<unsigned char>(t[p]) <= 0x20)
        ++p;
    const std::size_t skip = p + 11;
    if (t.find('%', skip) != std::string::npos) {
        result_.scriptNotes.push_back({a.valueOffset, t.substr(skip)});
        return;
    }
    addHandler(a, skip);
}

// Adds the address of `a` where its place among the references is: by its offset (for an
// attribute whose meaning is known only once the whole tag is read).
void PageScanner::addInOrder(const html::Attribute& a, Origin origin)
{
    auto& refs = result_.references;
    const std::size_t before = refs.size();
    addSpan(a.valueOffset, a.valueLength, Layers::Markup, origin);
    if (refs.size() > before) {
        const std::size_t offset = refs.back().offset;
        auto it = refs.begin() + static_cast<std::ptrdiff_t>(before);
        while (it != refs.begin() && (it - 1)->offset > offset)
            --it;
        std::rotate(it, refs.end() - 1, refs.end());
    }
}

// The value of the attribute `name` in a directive's or instruction's text [begin, end):
// name="value", 'value' or `value`; false when it has none.
bool pseudoAttribute(std::string_view bytes, std::size_t begin, std::size_t end,
                     std::string_view name, std::size_t& valueBegin, std::size_t& valueEnd)
{
    std::size_t p = begin;
    while (p < end) {
        while (p < end && !isAsciiAlpha(bytes[p]))
            ++p;
        const std::size_t nameStart = p;
        while (p < end && (isAsciiAlpha(bytes[p]) || bytes[p] == '-' || bytes[p] == ':'))
            ++p;
        const std::string_view found = bytes.substr(nameStart, p - nameStart);
        while (p < end && isAsciiSpace(bytes[p]))
            ++p;
        if (p >= end || bytes[p] != '=')
            continue;
        ++p;
        while (p < end && isAsciiSpace(bytes[p]))
            ++p;
        if (p >= end)
            return false;
        const char quote = bytes[p];
        std::size_t close;
        std::size_t open;
        if (quote == '"' || quote == '\'' || quote == '`') {
            open = p + 1;
            close = bytes.find(quote, open);
            if (close == std::string_view::npos || close > end)
                return false;
            p = close + 1;
        } else {
            open = p;
            while (p < end && !isAsciiSpace(bytes[p]))
                ++p;
            close = p;
        }
        if (nameIs(found, name)) {
            valueBegin = open;
            valueEnd = close;
            return true;
        }
    }
    return false;
}

// A server-side include directive ("#include virtual=..."): the addresses of #include,
// #flastmod and #fsize (virtual= and file=) and of #exec cgi=.
void PageScanner::addDirective(std::size_t begin, std::size_t end)
{
    std::size_t p = begin + 1;
    while (p < end && isAsciiAlpha(bytes_[p]))
        ++p;
    const std::string_view directive = bytes_.substr(begin + 1, p - begin - 1);
    const bool file = nameIs(directive, "include") || nameIs(directive, "flastmod") ||
                      nameIs(directive, "fsize");
    const bool exec = nameIs(directive, "exec");
    if (!file && !exec)
        return;
    for (std::string_view name : {"virtual", "file", "cgi"}) {
        if ((name == "cgi") != exec)
            continue;
        std::size_t valueBegin, valueEnd;
        if (pseudoAttribute(bytes_, p, end, name, valueBegin, valueEnd))
            addSpan(valueBegin, valueEnd - valueBegin, Layers::Plain, Origin::Include);
    }
}

// <?xml-stylesheet href="..."?>
void PageScanner::addInstruction(std::size_t begin, std::size_t end)
{
    std::size_t valueBegin, valueEnd;
    if (pseudoAttribute(bytes_, begin + 14, end, "href", valueBegin, valueEnd))
        addSpan(valueBegin, valueEnd - valueBegin, Layers::Markup, Origin::StylesheetInstruction);
}

// The comments and instructions the tokenizer met since `before` of markup_, in order.
void PageScanner::markupFound(std::size_t before, bool xml, int nested)
{
    // Reading a conditional comment's markup may add to markup_: copied out first.
    const std::vector<html::Markup> found(markup_.begin() + static_cast<std::ptrdiff_t>(before),
                                          markup_.end());
    markup_.resize(before);
    for (const html::Markup& m : found) {
        switch (m.kind) {
        case html::Markup::Directive:
            if (!xmlData)
                addDirective(m.begin, m.end);
            break;
        case html::Markup::Instruction:
            addInstruction(m.begin, m.end);
            break;
        case html::Markup::Conditional: {
            // "[if IE]>" markup "<![endif]": the markup between, for the browsers it names.
            const std::size_t open = bytes_.find('>', m.begin);
            if (xmlData || open == std::string_view::npos || open >= m.end ||
                nested >= kMaxNesting)
                break;
            std::size_t close = bytes_.rfind("<![endif]", m.end);
            if (close == std::string_view::npos || close < open)
                close = m.end;
            scanMarkup(open + 1, close, xml, false, nested + 1);
            break;
        }
        }
    }
}

// The attributes that hold addresses or decide how they are read.
enum class Attr {
    Other,
    Href,
    Url,  // src, action, background, poster, data, cite, longdesc, usemap, formaction,
          // xlink:href, lowsrc, dynsrc, manifest
    Srcset,  // srcset, imagesrcset
    List,    // ping, profile: addresses apart by spaces
    Style,
    Codebase,
    Archive,
    Code,
    Classid,
    HttpEquiv,
    Content,
    Name,      // a <meta>'s or <param>'s name
    Property,  // a <meta>'s property
    Value,     // a <param>'s value
    Type,      // a <script>'s type or language
    Handler,   // on...: an event handler's script
};

// Which of them `name` is, by its length and first letter before its letters.
Attr attributeOf(std::string_view name)
{
    if (name.size() < 3)
        return Attr::Other;
    const char first = lowerAscii(name[0]);
    if (first == 'o' && name.size() >= 5 && lowerAscii(name[1]) == 'n')
        return Attr::Handler;
    if (name.size() > 11)
        return Attr::Other;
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
        case 'p': return is("ping", Attr::List);
        case 'n': return is("name", Attr::Name);
        case 't': return is("type", Attr::Type);
        default: return Attr::Other;
        }
    case 5:
        return first == 'v' ? is("value", Attr::Value) : is("style", Attr::Style);
    case 6:
        switch (first) {
        case 'a': return is("action", Attr::Url);
        case 'p': return is("poster", Attr::Url);
        case 'u': return is("usemap", Attr::Url);
        case 's': return is("srcset", Attr::Srcset);
        case 'l': return is("lowsrc", Attr::Url);
        case 'd': return is("dynsrc", Attr::Url);
        default: return Attr::Other;
        }
    case 7:
        switch (first) {
        case 'a': return is("archive", Attr::Archive);
        case 'c': return nameIs(name, "classid") ? Attr::Classid : is("content", Attr::Content);
        case 'p': return is("profile", Attr::List);
        default: return Attr::Other;
        }
    case 8:
        switch (first) {
        case 'l': return nameIs(name, "language") ? Attr::Type : is("longdesc", Attr::Url);
        case 'c': return is("codebase", Attr::Codebase);
        case 'm': return is("manifest", Attr::Url);
        case 'p': return is("property", Attr::Property);
        default: return Attr::Other;
        }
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
                             "http-equiv", "imagesrcset", "lowsrc", "dynsrc", "manifest",
                             "ping", "profile", "name", "property", "value", "type",
                             "language", "url"})
        filter.keep(name);
    // Event handlers: "on" and a name of any length.
    filter.lengths[static_cast<unsigned char>('o')] = 0xFFE0;
    filter.lengths[static_cast<unsigned char>('O')] = 0xFFE0;
    return filter;
}
constexpr html::NameFilter kAttributeFilter = attributeFilter();

// Whether a <meta>'s name or property says its content is an address.
bool metaNamesAddress(std::string_view name)
{
    for (const char* known :
         {"og:image", "og:image:url", "og:image:secure_url", "og:video", "og:video:url",
          "og:video:secure_url", "og:audio", "og:audio:url", "og:audio:secure_url", "og:url",
          "twitter:image", "twitter:image:src", "twitter:player", "twitter:player:stream",
          "msapplication-tileimage", "msapplication-config", "msapplication-square70x70logo",
          "msapplication-square150x150logo", "msapplication-wide310x150logo",
          "msapplication-square310x310logo", "msapplication-starturl", "thumbnail",
          "image_src"})
        if (nameIs(name, known))
            return true;
    return false;
}

// Whether a <param>'s name says its value is an address, as Flash, QuickTime, RealPlayer
// and Windows Media read them.
bool paramNamesAddress(std::string_view name)
{
    return nameIs(name, "movie") || nameIs(name, "src") || nameIs(name, "filename") ||
           nameIs(name, "url") || nameIs(name, "fileName");
}

// Whether a <script>'s type or language names JavaScript.
bool isJavaScriptType(std::string_view type, bool& module)
{
    type = trimmedAscii(type);
    module = nameIs(type, "module");
    if (type.empty() || module)
        return true;
    std::string lower(type);
    for (char& c : lower)
        c = lowerAscii(c);
    for (const char* word : {"javascript", "ecmascript", "jscript", "livescript"})
        if (lower.find(word) != std::string::npos)
            return lower.find("template") == std::string::npos;
    return false;
}

// Whether an address attribute's value is a javascript: address.
bool isJavascriptUrl(std::string_view value)
{
    std::size_t p = 0;
    while (p < value.size() && static_cast<unsigned char>(value[p]) <= 0x20)
        ++p;
    return value.size() - p > 11 && nameIs(value.substr(p, 11), "javascript:");
}

// `inert`: the tag is not part of the page's document as a browser builds it (inside
// <template>, or in content for other user agents), so a <base> there is no base.
void PageScanner::tagReferences(const html::Tag& tag, bool foreign, bool inert)
{
    const std::size_t length = tag.name.size();
    const bool html = !foreign && (length == 4 || length == 6 || length == 5);
    const bool base = html && !inert && nameIs(tag.name, "base");
    const bool meta = html && nameIs(tag.name, "meta");
    const bool applet = html && nameIs(tag.name, "applet");
    const bool object = html && nameIs(tag.name, "object");
    const bool param = html && nameIs(tag.name, "param");
    const bool script = (length == 6 || length == 10) &&
                        (nameIs(tag.name, "script") || nameIs(tag.name, "svg:script"));
    if (xmlData) {
        dataTag(tag);
        return;
    }
    const html::Attribute* refreshContent = nullptr;
    const html::Attribute* paramValue = nullptr;
    bool refresh = false;
    bool metaAddress = false;
    bool paramAddress = false;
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
        case Attr::Url:
            if (isJavascriptUrl(value(a))) {
                addJavascriptUrl(a);
                break;
            }
            addUrlValue(a, base ? Origin::BaseHref : Origin::Attribute);
            if (script && !nameIs(a.name, "data") && !result_.references.empty() &&
                result_.references.back().offset >= a.valueOffset)
                result_.references.back().loadsScript = true;
            break;
        case Attr::Srcset:
            addSrcset(a);
            break;
        case Attr::List:
            addList(a, Origin::Attribute);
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
        case Attr::Name:
        case Attr::Property:
            if (meta || param) {
                decodeValue(a);
                const std::string_view name = trimmedAscii(decoded_.text);
                if (meta)
                    metaAddress = metaAddress || metaNamesAddress(name);
                else
                    paramAddress = paramNamesAddress(name);
            }
            break;
        case Attr::Value:
            if (param)
                paramValue = &a;
            break;
        case Attr::Type:
            if (script) {
                decodeValue(a);
                scriptIsCode_ = isJavaScriptType(decoded_.text, scriptIsModule_);
            }
            break;
        case Attr::Handler:
            addHandler(a, 0);
            break;
        }
    }
    if (applet || object)
        for (std::size_t k = first; k < result_.references.size(); ++k)
            if (result_.references[k].base == kToCodebase)
                result_.references[k].base = codebase;
    if (paramAddress && paramValue)
        addInOrder(*paramValue, Origin::Param);
    if (metaAddress && refreshContent)
        addInOrder(*refreshContent, Origin::MetaContent);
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

// The local name of an XML element: its name less any prefix.
std::string_view localName(std::string_view name)
{
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A data file's own carriers: an XSL stylesheet's includes and imports; a sitemap's
// <loc>s (and its images' and videos'), its alternates' <xhtml:link href>; a feed's RSS
// <link>, <url>, <comments>, <docs>, Atom <link href>, <icon>, <logo>, <enclosure url>,
// <media:content url>, <media:thumbnail url>; browserconfig.xml's tiles' and polling
// addresses' src.
void PageScanner::dataTag(const html::Tag& tag)
{
    const std::string_view name = tag.name;
    const std::string_view local = localName(name);
    if (nameIs(name, "xsl:include") || nameIs(name, "xsl:import")) {
        for (const html::Attribute& a : tag.attributes)
            if (attributeOf(a.name) == Attr::Href)
                addSpan(a.valueOffset, a.valueLength, Layers::Markup,
                        Origin::StylesheetInstruction);
        return;
    }
    bool textIsAddress = false;
    for (const char* known : {"loc", "content_loc", "player_loc", "thumbnail_loc", "icon", "logo",
                              "comments", "docs"})
        textIsAddress = textIsAddress || nameIs(local, known);
    // RSS <link> and an image's <url> hold their address as text; Atom's <link> in href.
    if ((nameIs(name, "link") || nameIs(name, "url")) && tag.attributes.empty())
        textIsAddress = true;
    if (textIsAddress && !tag.selfClosing) {
        elementText_ = tag.end;
        return;
    }
    for (const html::Attribute& a : tag.attributes) {
        const Attr attr = attributeOf(a.name);
        const bool url = nameIs(a.name, "url") &&
                         (nameIs(local, "enclosure") || nameIs(local, "content") ||
                          nameIs(local, "thumbnail"));
        const bool href = attr == Attr::Href && nameIs(local, "link");
        const bool src = attr == Attr::Url && nameIs(a.name, "src");  // browserconfig.xml
        if (url || href || src)
            addSpan(a.valueOffset, a.valueLength, Layers::Markup, Origin::Listed);
    }
}

// The text of a data file's element, [begin, end): an address, perhaps in a CDATA section.
void PageScanner::addElementText(std::size_t begin, std::size_t end)
{
    const std::string_view text = bytes_.substr(begin, end - begin);
    const std::size_t open = text.find("<![CDATA[");
    if (open != std::string_view::npos) {
        const std::size_t close = text.find("]]>", open);
        if (close == std::string_view::npos)
            return;
        begin += open + 9;
        end = begin + (close - open - 9);
        // Inside a CDATA section nothing is an escape but %-escapes.
        addSpan(begin, end - begin, Layers::Plain, Origin::Listed);
        return;
    }
    addSpan(begin, end - begin, Layers::Markup, Origin::Listed);
}

// A web app manifest: the strings of start_url, scope, and of src or url in its icons,
// screenshots and shortcuts (and in a share target's action), read with the script
// tokenizer, which reads every JSON text.
void PageScanner::scanManifest(std::size_t begin, std::size_t end)
{
    const std::string_view text = bytes_.substr(begin, end - begin);
    thread_local std::vector<js::Token> tokens;
    if (!js::tokenize(text, true, tokens))
        return;
    // Per open object or array: the key it is the value of.
    struct Level {
        std::string_view key;
        bool object;
        std::string_view currentKey;
    };
    std::vector<Level> levels;
    auto tokenText = [&](const js::Token& t) { return text.substr(t.begin, t.end - t.begin); };
    auto unquoted = [](std::string_view s) { return s.substr(1, s.size() - 2); };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const js::Token& t = tokens[k];
        const std::string_view v = tokenText(t);
        if (t.kind == js::TokenKind::Punctuator) {
            if (v == "{" || v == "[") {
                std::string_view key;
                if (!levels.empty())
                    key = levels.back().object ? levels.back().currentKey : levels.back().key;
                levels.push_back({key, v == "{", {}});
            } else if ((v == "}" || v == "]") && !levels.empty()) {
                levels.pop_back();
            }
            continue;
        }
        if (t.kind != js::TokenKind::String || levels.empty())
            continue;
        Level& level = levels.back();
        if (level.object && k + 1 < tokens.size() && tokenText(tokens[k + 1]) == ":") {
            level.currentKey = unquoted(v);
            continue;
        }
        if (!level.object)
            continue;
        const std::string_view key = level.currentKey;
        const std::string_view owner = level.key;  // the array or object it lies in
        const bool address =
            (levels.size() == 1 && (key == "start_url" || key == "scope")) ||
            (key == "src" && (owner == "icons" || owner == "screenshots")) ||
            (key == "url" && owner == "shortcuts") || (key == "action" && owner == "share_target");
        if (address && v.size() > 2)
            addSpan(begin + t.begin + 1, v.size() - 2, Layers::Script, Origin::Listed);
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
    const std::size_t markupBefore = markup_.size();
    tokenizer.watchMarkup(&markup_);
    auto takeMarkup = [&] {
        if (markup_.size() > markupBefore)
            markupFound(markupBefore, xml, nested);
    };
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
        takeMarkup();
        finishPending(tag.begin);
        if (elementText_ != std::string_view::npos) {
            if (tag.endTag)
                addElementText(elementText_, tag.begin);
            elementText_ = std::string_view::npos;
        }
        if (tag.endTag) {
            rules.endTag(tag);
            tokenizer.setCdataAllowed(rules.cdataAllowed());
            passOver();
            continue;
        }
        scriptIsCode_ = true;
        scriptIsModule_ = false;
        if (!tag.attributes.empty() || xmlData)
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
    takeMarkup();
    finishPending(end);
}

}  // namespace

const char* carrierName(Origin origin)
{
    switch (origin) {
    case Origin::Attribute: return "attribute";
    case Origin::Srcset: return "srcset";
    case Origin::MetaRefresh: return "refresh";
    case Origin::BaseHref: return "base";
    case Origin::Codebase: return "codebase";
    case Origin::CssUrl: return "style sheet";
    case Origin::CssImport: return "import";
    case Origin::Include: return "include";
    case Origin::StylesheetInstruction: return "stylesheet instruction";
    case Origin::MetaContent: return "meta tag";
    case Origin::Param: return "param";
    case Origin::Script: return "script";
    case Origin::Listed: return "sitemap, feed or manifest";
    }
    return "attribute";
}

std::string carrierNote(Origin origin)
{
    if (!carrierNamed(origin))
        return {};
    const std::string name = carrierName(origin);
    const bool vowel = std::string_view("aeiou").find(name[0]) != std::string_view::npos;
    return std::string(vowel ? " (in an " : " (in a ") + name + ")";
}

PageScan scanPage(FileKind kind, std::string_view bytes)
{
    PageScan result;
    if (kind == FileKind::Other)
        return result;
    DeclaredCharset declared;
    if (kind == FileKind::Html)
        declared = declaredHtmlCharset(bytes);
    else if (kind == FileKind::Css || kind == FileKind::Script || kind == FileKind::Manifest)
        // a script or a manifest: its mark alone
        declared = declaredCssCharset(bytes);
    else
        declared = declaredXmlCharset(bytes);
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
    } else if (kind == FileKind::Script) {
        scanner.scanScriptFile(declared.bomLength, bytes.size());
    } else if (kind == FileKind::Manifest) {
        scanner.scanManifest(declared.bomLength, bytes.size());
    } else {
        const bool svg = kind == FileKind::Svg;
        const bool xml = kind == FileKind::Xml || kind == FileKind::Xsl;
        scanner.xmlData = kind == FileKind::Xml;
        scanner.xmlMarkup = svg || xml || startsAsXml(bytes, declared.bomLength);
        scanner.scanMarkup(declared.bomLength, bytes.size(), scanner.xmlMarkup, svg || xml, 0);
    }
    return result;
}

}  // namespace nimbrel::site
