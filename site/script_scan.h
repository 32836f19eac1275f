#pragma once
// The string literals of a script that may name a file of the site, found with the script
// tokenizer. Pure functions on bytes in memory.
#include <cstddef>
#include <string_view>
#include <vector>

namespace nimbrel::site {

struct ScriptLiteral {
    std::size_t offset = 0;  // the literal's first byte inside its quotes (or backticks)
    std::size_t length = 0;  // its bytes inside them, escapes as written
    // Part of a string built at run time: a '+' stands right before or after it, or it is
    // a piece of a template with substitutions. Its value alone names nothing for certain.
    bool joined = false;
};

// The string literals and the templates' pieces of `script` in order, into `out` (cleared
// first). `module`: an ECMAScript module (no HTML-like comments). False when the text
// cannot be read as a script (then `out` is empty).
bool findScriptLiterals(std::string_view script, bool module, std::vector<ScriptLiteral>& out);

// Whether the script text `value` (a literal's value, escapes read) has the form of a
// relative or root-relative address of a file or folder, or an absolute one: no spaces or
// controls, not empty, not only a fragment or query, a '.' or '/' in it, and not too
// long to be one.
bool looksLikeAddress(std::string_view value);

}  // namespace nimbrel::site
