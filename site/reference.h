#pragma once
// A reference found in a page: where its address lies in the page's bytes, how those bytes
// are to be read, and the address they spell.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::site {

// Where a reference was found.
enum class Origin {
    Attribute,    // href, src, action, background, poster, data, cite, longdesc, usemap,
                  // formaction, xlink:href; an applet's or object's code, classid and archive
    Srcset,       // one candidate's address in a srcset or imagesrcset
    MetaRefresh,  // the url= part of <meta http-equiv="refresh" content="...">
    BaseHref,     // <base href>: the base of the page's other references, also a reference
                  // (every <base href> of the document is listed; browsers use the first)
    Codebase,     // an applet's or object's codebase: a folder, the base of its element's
                  // code, classid and archive
    CssUrl,       // url(...) or an image-set() string in a style sheet, a <style> block or
                  // a style attribute
    CssImport,    // @import "..." (a bare string; @import url(...) is CssUrl)
    Include,      // a server-side include's virtual=, file= or cgi= (#include, #flastmod,
                  // #fsize, #exec): resolved against the page's own folder, as the server
                  // reads it, never against a <base href>
    StylesheetInstruction,  // the href of an <?xml-stylesheet?> instruction, or of an
                            // <xsl:include> or <xsl:import>
    MetaContent,  // the content of a <meta> whose name or property names a URL (og:image,
                  // twitter:image, msapplication-TileImage, ...), when local
    Param,        // the value of an <object>'s <param name="movie|src|filename|url">:
                  // against the page, not the object's codebase
    Script,       // a string literal of a script (a <script> block, an event handler, a
                  // javascript: address, a .js file) whose whole value is an address
    Listed,       // a URL field of a sitemap, a feed, a web app manifest or a
                  // browserconfig.xml
};

// What carries a reference of `origin`, for the reports: "attribute", "script",
// "include", "stylesheet instruction", ...
const char* carrierName(Origin origin);
// Whether the reports name the carrier of a finding: the carriers beyond markup attributes
// and style sheets.
inline bool carrierNamed(Origin origin)
{
    return origin >= Origin::Include;
}
// What the reports add to a finding of `origin`: " (in a script)", " (in an include)"; empty
// for the carriers not named.
std::string carrierNote(Origin origin);

// Which escapes the address's bytes hold, layer under layer: character references in
// markup; CSS escapes in a style sheet; both in a style attribute, where the character
// references are read first. %-escapes come last in every one.
// A script's string literal has its escapes ("\x41", "\u0041", "\/"), under character
// references in an event handler. Plain: no escapes but %-escapes (a server-side include).
enum class Layers : unsigned char {
    Markup,
    StyleSheet,
    StyleAttribute,
    Script,
    ScriptAttribute,
    Plain,
};

// Where the texts of a page's references (urls, decoded names) are kept: in blocks that
// never move, so that a text stays where it is as more are added and when the store is
// moved. One allocation holds the texts of many references.
class TextStore {
public:
    // A copy of `text` that lives as long as the store, or until clear().
    std::string_view keep(std::string_view text);
    // Forgets every text kept; the last block is kept for the texts to come.
    void clear();

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t lastBlock_ = 0;  // the size of the last block
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::size_t nextBlock_ = 4096;
};

struct Reference {
    std::size_t offset = 0;  // first byte of the address as written in the page
    std::size_t length = 0;  // its bytes as written: no quotes, escapes and all
    std::string_view url;    // the address with character references and CSS escapes
                             // decoded, as UTF-8, tabs and line ends left out (as browsers
                             // do); %-escapes are kept as written. In the TextStore of
                             // the scan that found it: valid while that scan lives
    Origin origin = Origin::Attribute;
    Layers layers = Layers::Markup;
    bool loadsScript = false;  // a <script src>: the page runs the script it names
    int base = -1;  // the reference (a Codebase) it is relative to; -1: the page's base
};

}  // namespace nimbrel::site
