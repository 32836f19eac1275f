#include "site/address.h"

#include "site/charset.h"
#include "site/html_entities.h"
#include "site/html_tokenizer.h"
#include "site/scan_chars.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace nimbrel::site {

namespace {

std::atomic<bool> ampersandGuardOff{false};

bool markupLayer(Layers layers)
{
    return layers != Layers::StyleSheet;
}

bool cssLayer(Layers layers)
{
    return layers != Layers::Markup;
}

bool isHexCode(int32_t c)
{
    return c >= 0 && c < 0x80 && isHex(static_cast<char>(c));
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

// The next character of a name (UTF-8; a byte that starts no character is -1 - byte).
int32_t nextNameChar(std::string_view name, std::size_t& i)
{
    const unsigned char b = static_cast<unsigned char>(name[i]);
    const int length = utf8Length(b);
    if (length == 1) {
        ++i;
        return b;
    }
    if (length > 1 && i + static_cast<std::size_t>(length) <= name.size()) {
        int32_t c = b & (0xFF >> (length + 1));
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const unsigned char t = static_cast<unsigned char>(name[i + static_cast<std::size_t>(k)]);
            ok = ok && (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        const int32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && c >= least[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
            i += static_cast<std::size_t>(length);
            return c;
        }
    }
    ++i;
    return -1 - static_cast<int32_t>(b);
}

}  // namespace

struct UnitReader::Char {
    int32_t code = -1;
    int32_t second = 0;
    std::size_t end = 0;
    UnitKind kind = UnitKind::Literal;
    bool layered = false;
};

UnitReader::Char UnitReader::charAt(std::size_t i)
{
    Char c;
    const char b = s_[i];
    if (b == '&' && markupLayer(layers_)) {
        char32_t first, second;
        const std::size_t length = html::characterReference(s_, i, first, second);
        if (length) {
            c.code = static_cast<int32_t>(first);
            c.second = static_cast<int32_t>(second);
            c.end = i + length;
            c.kind = UnitKind::CharRef;
            return c;
        }
    }
    if (b == '\r') {  // HTML and CSS read CR LF and a lone CR as LF
        c.code = '\n';
        c.end = i + (i + 1 < s_.size() && s_[i + 1] == '\n' ? 2 : 1);
        return c;
    }
    if (b == '\0') {
        c.code = 0xFFFD;
        c.end = i + 1;
        return c;
    }
    std::size_t k = i;
    c.code = charset_.next(s_, k);
    c.end = k;
    return c;
}

UnitReader::Char UnitReader::cssCharAt(std::size_t i)
{
    Char c = charAt(i);
    if (!cssLayer(layers_) || c.code != '\\' || c.second)
        return c;
    const bool layered = c.kind != UnitKind::Literal;
    Char escape;
    escape.kind = UnitKind::CssEscape;
    escape.layered = layered;
    if (c.end >= s_.size()) {
        escape.code = 0xFFFD;
        escape.end = c.end;
        return escape;
    }
    Char d = charAt(c.end);
    escape.layered = layered || d.kind != UnitKind::Literal;
    if (d.code == '\n' || d.code == '\f') {
        escape.kind = UnitKind::Continuation;
        escape.code = -1;
        escape.end = d.end;
        return escape;
    }
    if (isHexCode(d.code) && !d.second) {
        uint32_t value = 0;
        std::size_t k = c.end;
        for (int digits = 0; digits < 6 && k < s_.size(); ++digits) {
            const Char h = charAt(k);
            if (!isHexCode(h.code) || h.second)
                break;
            escape.layered = escape.layered || h.kind != UnitKind::Literal;
            value = value * 16 + static_cast<uint32_t>(hexValue(static_cast<char>(h.code)));
            k = h.end;
        }
        if (k < s_.size()) {
            const Char space = charAt(k);
            if (space.code >= 0 && space.code < 0x80 && isAsciiSpace(static_cast<char>(space.code)))
                k = space.end;
        }
        escape.code = value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)
                          ? 0xFFFD
                          : static_cast<int32_t>(value);
        escape.end = k;
        return escape;
    }
    escape.code = d.code;
    escape.second = d.second;
    escape.end = d.end;
    return escape;
}

bool UnitReader::nextChar(Unit& unit)
{
    if (p_ >= s_.size())
        return false;
    const Char c = charAt(p_);
    unit = {p_, c.end - p_, c.code, c.second, c.kind, false};
    p_ = c.end;
    return true;
}

bool UnitReader::next(Unit& unit)
{
    if (p_ >= s_.size())
        return false;
    const std::size_t i = p_;
    // Fast path: an ASCII byte that starts no escape of any layer.
    const char b = s_[i];
    if (static_cast<unsigned char>(b) < 0x80 && b != '&' && b != '\\' && b != '%' && b != '\r' &&
        b != '\0') {
        unit = {i, 1, static_cast<unsigned char>(b), 0, UnitKind::Literal, false};
        ++p_;
        return true;
    }
    const Char c = cssCharAt(i);
    unit = {i, c.end - i, c.code, c.second, c.kind, c.layered};
    p_ = c.end;
    if (c.code != '%' || c.second)
        return true;
    // A %-escape: '%' and two hex digits, each of which may be written as an escape of a
    // lower layer. A UTF-8 lead byte takes the escapes of the rest of its sequence.
    bool layered = c.kind != UnitKind::Literal;
    auto byteAt = [&](std::size_t at, std::size_t& end) -> int {
        if (at >= s_.size())
            return -1;
        const Char h1 = cssCharAt(at);
        if (!isHexCode(h1.code) || h1.second || h1.end >= s_.size())
            return -1;
        const Char h2 = cssCharAt(h1.end);
        if (!isHexCode(h2.code) || h2.second)
            return -1;
        layered = layered || h1.kind != UnitKind::Literal || h2.kind != UnitKind::Literal;
        end = h2.end;
        return hexValue(static_cast<char>(h1.code)) * 16 + hexValue(static_cast<char>(h2.code));
    };
    std::size_t end = 0;
    const int lead = byteAt(c.end, end);
    if (lead < 0)
        return true;  // a '%' of its own
    unit.kind = UnitKind::Percent;
    unit.length = end - i;
    unit.second = 0;
    unit.byteCount = 1;
    unit.bytes[0] = static_cast<unsigned char>(lead);
    unit.code = lead < 0x80 ? lead : -1;
    p_ = end;
    const int length = utf8Length(static_cast<unsigned char>(lead));
    if (length > 1) {
        char bytes[4] = {static_cast<char>(lead)};
        std::size_t at = end;
        bool sequenceLayered = layered;
        int k = 1;
        for (; k < length && at < s_.size(); ++k) {
            const Char pc = cssCharAt(at);
            if (pc.code != '%' || pc.second)
                break;
            const bool before = layered;
            std::size_t byteEnd = 0;
            const int byte = byteAt(pc.end, byteEnd);
            sequenceLayered = sequenceLayered || layered || pc.kind != UnitKind::Literal;
            layered = before;
            if (byte < 0)
                break;
            bytes[k] = static_cast<char>(byte);
            at = byteEnd;
        }
        std::size_t q = 0;
        const std::string_view sequence(bytes, static_cast<std::size_t>(length));
        const int32_t code = k == length ? nextNameChar(sequence, q) : -1;
        if (code >= 0) {
            unit.code = code;
            unit.length = at - i;
            unit.byteCount = static_cast<unsigned char>(length);
            for (int b2 = 0; b2 < length; ++b2)
                unit.bytes[b2] = static_cast<unsigned char>(bytes[b2]);
            layered = sequenceLayered;
            p_ = at;
        }
    }
    unit.layered = layered;
    return true;
}

void appendUnitText(std::string_view text, const Unit& unit, std::string& out)
{
    switch (unit.kind) {
    case UnitKind::Continuation:
        return;
    case UnitKind::Percent:
        if (!unit.layered) {
            out.append(text.substr(unit.offset, unit.length));  // as written
        } else {
            for (int k = 0; k < unit.byteCount; ++k) {
                out.push_back('%');
                appendHex(unit.bytes[k], true, 2, out);
            }
        }
        return;
    default:
        break;
    }
    if (unit.code == '\t' || unit.code == '\n' || unit.code == '\r')
        return;  // browsers leave tabs and line ends out of an address
    if (unit.code < 0) {
        out.append(text.substr(unit.offset, unit.length));
        return;
    }
    appendUtf8(static_cast<char32_t>(unit.code), out);
    if (unit.second)
        appendUtf8(static_cast<char32_t>(unit.second), out);
}

std::string_view TextStore::keep(std::string_view text)
{
    if (text.empty())
        return {};
    if (text.size() > left_) {
        // Each block twice the last, up to a limit: a page with few references takes
        // little, and one with many takes few blocks.
        constexpr std::size_t kLargest = std::size_t(1) << 20;
        const std::size_t size = std::max(nextBlock_, text.size());
        blocks_.emplace_back(new char[size]);
        free_ = blocks_.back().get();
        left_ = size;
        lastBlock_ = size;
        nextBlock_ = std::min(nextBlock_ * 2, kLargest);
    }
    char* const at = free_;
    std::memcpy(at, text.data(), text.size());
    free_ += text.size();
    left_ -= text.size();
    return {at, text.size()};
}

void TextStore::clear()
{
    if (blocks_.empty())
        return;
    blocks_.erase(blocks_.begin(), blocks_.end() - 1);
    free_ = blocks_.back().get();
    left_ = lastBlock_;
}

constexpr std::size_t kLargeUrl = 64 * 1024;

bool makeReference(std::string_view page, std::size_t offset, std::size_t length,
                   Layers layers, Origin origin, Charset& charset, TextStore& urls,
                   Reference& out)
{
    const std::string_view raw = page.substr(offset, length);
    const std::size_t n = raw.size();
    UnitReader reader(raw, layers, charset);
    Unit unit;
    std::size_t first = n, last = 0, kept = 0;
    // Made here, then kept in `urls`: one buffer a thread, used again reference after
    // reference.
    thread_local std::string url;
    url.clear();
    url.reserve(n);
    // A printable ASCII byte that starts no escape stands for itself in every layer: runs
    // of them are copied whole.
    auto plain = [](char c) { return isIn(c, kPlainUrl); };
    std::size_t p = 0;
    while (p < n) {
        if (plain(raw[p])) {
            const std::size_t start = p;
            p = plainUrlEnd(raw, p + 1);
            if (first == n)
                first = start;
            url.append(raw.data() + start, p - start);
            last = p;
            kept = url.size();
            continue;
        }
        reader.moveTo(p);
        reader.next(unit);
        p = unit.offset + unit.length;
        const bool blank = unit.kind != UnitKind::Percent && unit.code >= 0 && unit.code <= 0x20 &&
                           !unit.second;
        if (first == n) {
            if (blank)
                continue;
            first = unit.offset;
        }
        appendUnitText(raw, unit, url);
        if (!blank) {
            last = p;
            kept = url.size();
        }
    }
    if (first == n)
        return false;
    out.url = urls.keep(std::string_view(url).substr(0, kept));
    if (url.capacity() > kLargeUrl)
        std::string().swap(url);  // a data: address of megabytes is not held on to
    out.offset = offset + first;
    out.length = last - first;
    out.origin = origin;
    out.layers = layers;
    out.base = -1;
    return true;
}

namespace {

// Appends `c` as a character reference (markup) or a CSS escape: for a character the
// page's encoding cannot spell.
void appendEscaped(char32_t c, Layers layers, std::string& out)
{
    if (markupLayer(layers)) {
        out += "&#x";
        appendHex(c, true, 1, out);
        out.push_back(';');
    } else {
        out.push_back('\\');
        appendHex(c, true, 1, out);
        out.push_back(' ');
    }
}

void appendLiteral(char32_t c, Layers layers, Charset& charset, std::string& out)
{
    if (!charset.encode(c, out))
        appendEscaped(c, layers, out);
}

// A named reference spelt like `name` (without '&') that stands for `c` alone: the name
// with its letters in the case of `c`'s, or with its first letter changed.
bool namedTwin(std::string_view name, char32_t c, std::string& twin)
{
    auto fits = [&](const std::string& candidate) {
        const html::NamedReference* ref = html::findNamedReference(candidate);
        return ref && ref->first == c && ref->second == 0;
    };
    twin.assign(name);
    for (char& ch : twin)
        ch = lowerAscii(ch);
    if (fits(twin))
        return true;
    twin.assign(name);
    twin[0] = lowerAscii(twin[0]);
    if (fits(twin))
        return true;
    twin[0] = static_cast<char>(twin[0] >= 'a' && twin[0] <= 'z' ? twin[0] - 32 : twin[0]);
    return fits(twin);
}

// Appends `unit` (the text `text`) standing for `c` instead, in the unit's own style.
void appendRespelt(const Unit& unit, std::string_view text, char32_t c, Layers layers,
                   Charset& charset, std::string& out)
{
    switch (unit.kind) {
    case UnitKind::Literal:
        appendLiteral(c, layers, charset, out);
        return;
    case UnitKind::Percent: {
        std::string bytes;
        appendUtf8(c, bytes);
        const bool upper = upperHex(text);
        for (char b : bytes) {
            out.push_back('%');
            appendHex(static_cast<unsigned char>(b), upper, 2, out);
        }
        return;
    }
    case UnitKind::CharRef: {
        const bool semicolon = text.back() == ';';
        if (text.size() > 2 && text[1] == '#') {
            const bool hex = text[2] == 'x' || text[2] == 'X';
            out += text.substr(0, hex ? 3 : 2);
            if (hex)
                appendHex(c, upperHex(text.substr(3)), 1, out);
            else
                out += std::to_string(c);
            if (semicolon)
                out.push_back(';');
            return;
        }
        std::string twin;
        if (namedTwin(text.substr(1), c, twin)) {
            out.push_back('&');
            out += twin;
            return;
        }
        out += "&#";
        out += std::to_string(c);
        out.push_back(';');
        return;
    }
    case UnitKind::CssEscape: {
        if (!unit.layered && text.size() > 1 && isHex(text[1])) {
            std::size_t digits = 1;
            while (digits < text.size() && digits <= 6 && isHex(text[digits]))
                ++digits;
            --digits;
            out.push_back('\\');
            appendHex(c, upperHex(text.substr(1, digits)), digits, out);
            out += text.substr(1 + digits);  // the space that ended the escape, if any
            return;
        }
        if (c < 0x80 && (isHex(static_cast<char>(c)) || isAsciiSpace(static_cast<char>(c)))) {
            out.push_back('\\');
            appendHex(c, true, 1, out);
            out.push_back(' ');
            return;
        }
        out.push_back('\\');
        if (!charset.encode(c, out)) {
            out.pop_back();
            appendEscaped(c, Layers::StyleSheet, out);
        }
        return;
    }
    case UnitKind::Continuation:
        break;
    }
    out += text;
}

// The common case of respellAddress: every byte of `raw` is printable ASCII that starts no
// escape, so each is a literal unit standing for itself and the url is `raw` itself; each
// segment's name is as long and of such bytes too. Gives what the unit-by-unit way gives;
// false when the address is not of that kind (`out` is then unspecified).
bool respellPlain(std::string_view raw, Charset& charset, Layers layers,
                  const Respelling* respellings, std::size_t count, std::string& out)
{
    auto plain = [](char c) { return isIn(c, kPlainUrl); };
    for (char c : raw)
        if (!plain(c))
            return false;
    std::size_t previous = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const Respelling& r = respellings[k];
        if (r.begin < previous || r.end > raw.size() || r.end - r.begin != r.name.size())
            return false;
        previous = r.end;
        for (char c : r.name)
            if (!plain(c))
                return false;
    }
    out.clear();
    out.reserve(raw.size() + 8);
    std::size_t copied = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const Respelling& r = respellings[k];
        out.append(raw.substr(copied, r.begin - copied));
        for (std::size_t i = 0; i < r.name.size(); ++i) {
            const char wanted = r.name[i];
            if (wanted == raw[r.begin + i])
                out.push_back(wanted);
            else
                appendLiteral(static_cast<unsigned char>(wanted), layers, charset, out);
        }
        copied = r.end;
    }
    out.append(raw.substr(copied));
    return true;
}

}  // namespace

bool respellAddress(std::string_view raw, Layers layers, Charset& charset,
                    const Respelling* respellings, std::size_t count, std::string& out)
{
    if (respellPlain(raw, charset, layers, respellings, count, out))
        return true;
    out.clear();
    out.reserve(raw.size() + 8);
    UnitReader reader(raw, layers, charset);
    Unit unit;
    std::string text;       // the url as read so far
    std::size_t which = 0;  // the respelling under way or next
    std::size_t at = 0;     // how much of its name is spelt
    std::size_t amps[16];   // where literal '&'s were written: the first ones,
    std::size_t ampCount = 0;
    std::vector<std::size_t> moreAmps;  // and any after them
    const bool markup = markupLayer(layers);
    while (reader.next(unit)) {
        const std::size_t urlAt = text.size();
        appendUnitText(raw, unit, text);
        const std::size_t urlEnd = text.size();
        const std::string_view written = raw.substr(unit.offset, unit.length);
        if (markup && unit.kind == UnitKind::Literal && unit.code == '&') {
            if (ampCount < 16)
                amps[ampCount++] = out.size();
            else
                moreAmps.push_back(out.size());
        }
        while (which < count && respellings[which].end <= urlAt) {
            if (at != respellings[which].name.size())
                return false;  // the segment ended before the name
            ++which;
            at = 0;
        }
        if (which == count || urlEnd == urlAt || urlEnd <= respellings[which].begin) {
            out += written;
            continue;
        }
        const Respelling& r = respellings[which];
        if (urlAt < r.begin || urlEnd > r.end)
            return false;  // a unit across the segment's edge
        const std::string_view name = r.name;
        if (unit.kind == UnitKind::Percent || unit.code < 0) {
            // Bytes: a %-escape's, or a byte that is no character. Kept when the name has
            // them; a %-escaped character in another case is respelt below.
            const std::string_view bytes =
                unit.kind == UnitKind::Percent
                    ? std::string_view(reinterpret_cast<const char*>(unit.bytes), unit.byteCount)
                    : written;
            if (name.compare(at, bytes.size(), bytes) == 0) {
                at += bytes.size();
                out += written;
                continue;
            }
            if (unit.code < 0)
                return false;
        }
        if (at >= name.size())
            return false;
        const int32_t wanted = nextNameChar(name, at);
        if (unit.second) {
            if (wanted != unit.code || at >= name.size() || nextNameChar(name, at) != unit.second)
                return false;
            out += written;
        } else if (wanted == unit.code) {
            out += written;
        } else if (wanted < 0) {
            return false;
        } else {
            appendRespelt(unit, written, static_cast<char32_t>(wanted), layers, charset, out);
        }
    }
    for (; which < count; ++which, at = 0)
        if (at != respellings[which].name.size())
            return false;
    if (ampersandGuardOff || ampCount == 0)
        return true;
    // A '&' that was text must stay text: lowering the letters after it may spell a
    // character reference ("Cut&Copy" would become "cut©"). From the last one, so that
    // the offsets before it stay where they are. They are found while writing: read again,
    // the output would already show such a '&' as a reference.
    const auto guard = [&out](std::size_t p) {
        char32_t first, second;
        if (html::characterReference(out, p, first, second))
            out.insert(p + 1, "amp;");
    };
    for (auto it = moreAmps.rbegin(); it != moreAmps.rend(); ++it)
        guard(*it);
    for (std::size_t k = ampCount; k > 0; --k)
        guard(amps[k - 1]);
    return true;
}

void decodeText(std::string_view raw, std::size_t offset, bool markup, Charset& charset,
                DecodedText& d)
{
    d.text.clear();
    d.offset = offset;
    bool plain = true;
    const bool utf8 = charset.isUtf8();
    for (char c : raw) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((markup && c == '&') || c == '\r' || c == '\0' || (u >= 0x80 && !utf8)) {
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
    UnitReader reader(raw, markup ? Layers::Markup : Layers::StyleSheet, charset);
    Unit unit;
    while (reader.nextChar(unit)) {
        const std::size_t before = d.text.size();
        if (unit.code < 0) {
            d.text.append(raw.substr(unit.offset, unit.length));
        } else {
            appendUtf8(static_cast<char32_t>(unit.code), d.text);
            if (unit.second)
                appendUtf8(static_cast<char32_t>(unit.second), d.text);
        }
        for (std::size_t k = before; k < d.text.size(); ++k) {
            d.from.push_back(static_cast<uint32_t>(offset + unit.offset));
            d.to.push_back(static_cast<uint32_t>(offset + unit.offset + unit.length));
        }
    }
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

namespace testing {
void setAmpersandGuardOff(bool off)
{
    ampersandGuardOff = off;
}
}  // namespace testing

}  // namespace nimbrel::site
