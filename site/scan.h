#pragma once
// Finding the references in a site's pages, and where each lies in the page's bytes.
// Pure functions on bytes in memory: no disk work, no shared state, so pages can be
// scanned on several threads at once.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "site/file_kind.h"
#include "site/reference.h"

namespace nimbrel::site {

class Charset;

struct PageScan {
    TextStore urls;                     // what the references' urls view
    std::vector<Reference> references;  // in the order they appear in the page
    std::string charset;                // what the bytes were read as: "UTF-8",
                                        // "windows-1252", or the label the page declares
    // The page's encoding, opened once: what its references are read and written in.
    std::shared_ptr<Charset> decoder;
    // What scripts hold that is not rewritten but may name a file: each string built at
    // run time from pieces (text: one piece's value), and each script that cannot be read
    // as one (text: the whole script), as UTF-8. In page order.
    struct ScriptNote {
        std::size_t offset = 0;  // where it starts in the page
        std::string text;
    };
    std::vector<ScriptNote> scriptNotes;
    bool ok = true;                     // false: the page could not be read as its kind
    std::string problem;                // why not, for the report
};

// Scans a page of the given kind (Html, Css or Svg; anything else gives no references).
// An HTML page is read in the encoding its byte-order mark or meta charset declares,
// otherwise UTF-8 when its bytes are valid UTF-8, otherwise windows-1252. Style sheets
// (byte-order mark, @charset) and SVG (byte-order mark, XML declaration) likewise. A page
// in UTF-16 is not read (ok is false). HTML is tokenized as browsers do; a page that
// starts with an XML declaration, and every SVG file, is read as XML (an empty
// "<script/>" ends there). The content of <noframes>, <noscript> and <noembed> is read
// as markup too, for the user agents that show it; a <base> there or inside <template>
// is not the page's base.
//
// Scripts (<script> blocks, event-handler attributes, javascript: addresses, and a whole
// Script file) are read with the script tokenizer: each string literal whose whole value
// has the form of an address is a reference of origin Script; pieces of strings built at
// run time, and scripts that cannot be tokenized, are kept in scriptNotes. Server-side
// include directives, conditional comments (read as markup) and <?xml-stylesheet?>
// instructions are read in every page.
PageScan scanPage(FileKind kind, std::string_view bytes);

}  // namespace nimbrel::site
