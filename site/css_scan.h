#pragma once
// Finding url() and @import references in style sheet text with the tokenizer rules of
// CSS: comments, strings, escapes, identifiers and numbers are read as CSS reads them, so
// "foourl(x)", a url( inside a comment or a string, and "\75rl(x)" come out right.
#include <cstddef>
#include <string_view>
#include <vector>

#include "site/reference.h"

namespace nimbrel::site {

class Charset;

// Where an address lies in a style sheet's text: the inside of a url() or of a string
// that is an address (after @import, as url()'s argument, or a bare image in
// image-set() and -webkit-image-set()).
struct CssSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
    Origin origin = Origin::CssUrl;
};

// Appends the addresses in `text` (a style sheet, a <style> block or a style attribute's
// value, in `charset`); their offsets count from the start of `text`. Empty ones are left
// out.
void scanCss(std::string_view text, Charset& charset, std::vector<CssSpan>& out);

}  // namespace nimbrel::site
