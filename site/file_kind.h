#pragma once
// What a file of the site is to site mode, by its name alone.
#include <string_view>

namespace nimbrel::site {

// By the name's extension in any case: .html .htm .xhtml .shtml are Html, .css Css, .svg
// Svg, .js .mjs Script.
enum class FileKind { Html, Css, Svg, Script, Other };
FileKind kindOfName(std::string_view name);

}  // namespace nimbrel::site
