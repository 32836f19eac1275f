#pragma once
// Finding url() and @import references in style sheet text with the tokenizer rules of
// CSS: comments, strings, escapes, identifiers and numbers are read as CSS reads them, so
// "foourl(x)", a url( inside a comment or a string, and "\75rl(x)" come out right.
#include <string_view>
#include <vector>

#include "site/scan.h"

namespace nimbrel::site {

class Charset;

// Appends the references in `text` (a style sheet, a <style> block or a style attribute's
// value, in `charset`); their offsets count from the start of `text`.
void scanCss(std::string_view text, Charset& charset, std::vector<Reference>& out);

// Decodes one character at `i` of `text` in `charset` into `out` as UTF-8 and moves past
// it; a byte that is no character of the encoding is kept as it is.
void appendDecoded(std::string_view text, std::size_t& i, Charset& charset, std::string& out);

}  // namespace nimbrel::site
