#pragma once
// What a file of the site is to site mode, by its name alone.
#include <string_view>

namespace nimbrel::site {

// By the name's extension in any case: .html .htm .xhtml .shtml are Html, .css Css, .svg
// Svg, .js .mjs Script, .xml .rss .atom Xml (a sitemap, a feed, browserconfig.xml, any XML
// a browser may be given with its stylesheet instruction), .xsl .xslt Xsl, .webmanifest and
// manifest.json a web app Manifest.
enum class FileKind { Html, Css, Svg, Script, Xml, Xsl, Manifest, Other };
FileKind kindOfName(std::string_view name);

}  // namespace nimbrel::site
