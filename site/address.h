#pragma once
// An address as a page writes it, read unit by unit, and written back. The only place that
// decodes a page's bytes into characters and encodes characters into a page's bytes: the
// scanner reads references through it and the rewriter writes through it, so what is
// written is read back as meant. Pure functions; the caller gives the page's Charset.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "site/reference.h"

namespace nimbrel::site {

class Charset;

enum class UnitKind : unsigned char {
    Literal,       // a character in the page's encoding
    CharRef,       // a character reference ("&eacute;", "&#233", "&#xE9;")
    CssEscape,     // a CSS escape ("\E9 ", "\G")
    Percent,       // %XX: one byte, or the %XX of one UTF-8 character
    Continuation,  // a backslash before a line end in a CSS or script string: stands for
                   // nothing
    ScriptEscape,  // an escape of a script's string ("\x41", "\u0041", "\u{41}", "\101",
                   // "\n", "\/")
};

// One unit of an address. Its characters may themselves be written as units of the layer
// below ("&#37;41" is a %-escape whose '%' is a character reference).
struct Unit {
    std::size_t offset = 0;  // first byte, from the start of the text read
    std::size_t length = 0;  // bytes as written
    int32_t code = -1;       // the character it stands for; -1 when none (a byte that is
                             // no character of the encoding, a %-escaped byte that starts
                             // no UTF-8 character)
    int32_t second = 0;      // a character reference for two characters: the second
    UnitKind kind = UnitKind::Literal;
    bool layered = false;    // its own characters were escapes of the layer below
    unsigned char byteCount = 0;  // Percent: the bytes its escapes stand for
    unsigned char bytes[4] = {};
};

// Reads the units of `text` (an address as written, with the escapes `layers` allows)
// from the start. Holds `text` and `charset` by reference.
class UnitReader {
public:
    UnitReader(std::string_view text, Layers layers, Charset& charset)
        : s_(text), layers_(layers), charset_(charset)
    {
    }
    // The next unit; false at the end.
    bool next(Unit& unit);
    // Goes on reading at `offset` (the start of a unit).
    void moveTo(std::size_t offset) { p_ = offset; }
    // The next character of the lowest layer alone (a character reference in markup, else
    // a character of the encoding): for finding where addresses lie. False at the end.
    bool nextChar(Unit& unit);

private:
    struct Char;
    Char charAt(std::size_t i);     // a character of the markup layer
    Char cssCharAt(std::size_t i);  // a character once CSS or script escapes are read
    Char scriptEscapeAt(const Char& backslash);

    std::string_view s_;
    Layers layers_;
    Charset& charset_;
    std::size_t p_ = 0;
};

// Appends what `unit` (of `text`) contributes to the address's text: its characters as
// UTF-8 (a byte that is no character kept as it is), a %-escape as written with its
// escapes read; nothing for a tab, a line end or a continuation.
void appendUnitText(std::string_view text, const Unit& unit, std::string& out);

// The reference whose address is written at [offset, offset + length) of `page`, less the
// leading and trailing spaces and controls that an address never holds (its span shrinks
// to leave them out), its url kept in `urls`. False when nothing is left.
bool makeReference(std::string_view page, std::size_t offset, std::size_t length,
                   Layers layers, Origin origin, Charset& charset, TextStore& urls,
                   Reference& out);

// One name of an address to be written in another spelling: the characters of the
// reference's url in [begin, end) (a path segment, %-escapes as written) become `name`
// (the entry's name as bytes), which differs from them only in the case of letters.
struct Respelling {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;
};

// `raw` (the address as written, read with `layers` in `charset`) with the named segments
// respelt, every unit in its own style: a literal stays literal (in the page's encoding,
// else it becomes a character reference or CSS escape), a %-escape stays a %-escape with
// its hex case, a character reference or CSS escape stays one. Units that do not change
// and everything outside the segments are copied as they are. Never creates a meaning:
// a literal '&' that would now start a character reference is written "&amp;". False
// (and `out` unspecified) when a segment cannot be spelt that way.
bool respellAddress(std::string_view raw, Layers layers, Charset& charset,
                    const Respelling* respellings, std::size_t count, std::string& out);

// A piece of a page with its character references (when `markup`) and its encoding
// decoded to UTF-8, and where each decoded byte came from: for finding where addresses
// lie (srcset candidates, a refresh's url, the CSS in a style attribute) before they are
// read unit by unit.
struct DecodedText {
    std::string text;
    std::size_t offset = 0;          // where the piece starts in the page
    bool identity = true;            // text is the page's bytes themselves
    std::vector<uint32_t> from, to;  // otherwise, per decoded byte: its character's span

    std::size_t rawBegin(std::size_t k) const { return identity ? offset + k : from[k]; }
    std::size_t rawEnd(std::size_t k) const { return identity ? offset + k + 1 : to[k]; }
};

void decodeText(std::string_view raw, std::size_t offset, bool markup, Charset& charset,
                DecodedText& out);

// Decodes %-escapes of an address's path into the bytes they stand for (a %-escape that
// is not two hex digits stays as written). Names are compared as these bytes.
std::string percentDecoded(std::string_view text);

namespace testing {
// Makes respellAddress leave out its "&amp;" guard, so that tests can see a rewrite that
// changes a reference's meaning caught before the page is written. Off unless a test sets
// it.
void setAmpersandGuardOff(bool off);
}  // namespace testing

}  // namespace nimbrel::site
