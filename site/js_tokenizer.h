#pragma once
// A tokenizer for JavaScript that finds where each token lies: names, numbers,
// punctuators, string literals with every escape, template literals and their
// substitutions, regular-expression literals told from division by what comes before
// them, comments, and the HTML-like comments ("<!--", and "-->" at a line's start) of
// classic scripts. It works on a script's bytes (any encoding that spells ASCII as ASCII)
// and reports byte offsets. Pure function: no state, safe on several threads at once.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nimbrel::site::js {

enum class TokenKind : unsigned char {
    Name,            // an identifier or a keyword
    Number,
    Punctuator,
    String,          // quotes included
    Template,        // a template without substitutions: `...`
    TemplateHead,    // `...${
    TemplateMiddle,  // }...${
    TemplateTail,    // }...`
    RegExp,          // /body/flags
};

struct Token {
    TokenKind kind = TokenKind::Name;
    std::uint32_t begin = 0;  // first byte
    std::uint32_t end = 0;    // just past the last
};

// Reads `text` as a script into `tokens` (cleared first; comments are left out). `module`:
// an ECMAScript module, where "<!--" and "-->" are operators. False when the text is not
// a script (a string, template, comment or regular expression that does not end, a byte
// that starts no token): `tokens` then holds what was read before it.
bool tokenize(std::string_view text, bool module, std::vector<Token>& tokens);

}  // namespace nimbrel::site::js
