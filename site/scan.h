#pragma once
// Finding the references in a site's pages, and where each lies in the page's bytes.
// Pure functions on bytes in memory: no disk work, no shared state, so pages can be
// scanned on several threads at once.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::site {

// What a file of the site is to site mode, by its name's extension in any case:
// .html .htm .xhtml .shtml are Html, .css Css, .svg Svg, .js .mjs Script.
enum class FileKind { Html, Css, Svg, Script, Other };
FileKind kindOfName(std::string_view name);

// Where a reference was found; it decides which escapes its raw text may hold
// (character references in markup, CSS escapes in style sheets).
enum class Origin {
    Attribute,    // href, src, action, background, poster, data, cite, longdesc, usemap,
                  // formaction, xlink:href
    Srcset,       // one candidate's address in a srcset
    MetaRefresh,  // the url= part of <meta http-equiv="refresh" content="...">
    BaseHref,     // <base href>: the base of the page's other references, also a reference
                  // (every <base href> is listed; browsers use the first)
    CssUrl,       // url(...) in a style sheet, a <style> block or a style attribute
    CssImport,    // @import "..." (a bare string; @import url(...) is CssUrl)
};

struct Reference {
    std::size_t offset = 0;  // first byte of the address as written in the page
    std::size_t length = 0;  // its bytes as written: no quotes, escapes and all
    std::string url;         // the address with character references and CSS escapes
                             // decoded, as UTF-8; %-escapes are kept as written
    Origin origin = Origin::Attribute;
};

struct PageScan {
    std::vector<Reference> references;  // in the order they appear in the page
    std::string charset;                // what the bytes were read as: "UTF-8",
                                        // "windows-1252", or the label the page declares
    std::vector<std::string> inlineScripts;  // the text of each <script> block, UTF-8
    bool ok = true;                     // false: the page could not be read as its kind
    std::string problem;                // why not, for the report
};

// Scans a page of the given kind (Html, Css or Svg; anything else gives no references).
// An HTML page is read in the encoding its byte-order mark or meta charset declares,
// otherwise UTF-8 when its bytes are valid UTF-8, otherwise windows-1252. Style sheets
// (byte-order mark, @charset) and SVG (byte-order mark, XML declaration) likewise. A page
// in UTF-16 is not read (ok is false). HTML is tokenized as browsers do; a page that
// starts with an XML declaration, and every SVG file, is read as XML (an empty
// "<script/>" ends there). <noscript> content is read as markup, so its links count.
PageScan scanPage(FileKind kind, std::string_view bytes);

// Decodes %-escapes of an address's path into the bytes they stand for (a %-escape that
// is not two hex digits stays as written). Names are compared as these bytes.
std::string percentDecoded(std::string_view text);

// The address as written (`raw`, the bytes at the reference's offset and length in a page
// read as `charset`) with the path's segments numbered in `lowerSegments` (0 is the first
// segment; segments are split at '/' and at '\' (which browsers read as '/'), so "/a/b"
// has the empty segment 0 before "a", and
// the path ends at the first '?' or '#', written or as a reference; %2F and %3F are part
// of a name) lowered
// code point by code point with LowerName's mapping. Every unit keeps the style it was
// written in: a literal stays literal (in the page's encoding), a %-escape stays a
// %-escape with the same hex case, a character reference or CSS escape stays one. Bytes
// of units that do not change, and everything outside those segments, are copied as they
// are. `origin` says which escapes the raw text can hold.
std::string lowerSegments(std::string_view raw, Origin origin, const std::string& charset,
                          const std::vector<int>& lowerSegments);

}  // namespace nimbrel::site
