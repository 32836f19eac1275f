#include "site/file_kind.h"

#include "engine/case_rules.h"

#include <string>

namespace nimbrel::site {

FileKind kindOfName(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return FileKind::Other;
    const std::string ext = LowerName(name.substr(dot + 1));
    if (ext == "html" || ext == "htm" || ext == "xhtml" || ext == "shtml")
        return FileKind::Html;
    if (ext == "css")
        return FileKind::Css;
    if (ext == "svg")
        return FileKind::Svg;
    if (ext == "js" || ext == "mjs")
        return FileKind::Script;
    if (ext == "xml" || ext == "rss" || ext == "atom")
        return FileKind::Xml;
    if (ext == "xsl" || ext == "xslt")
        return FileKind::Xsl;
    if (ext == "webmanifest" || LowerName(name) == "manifest.json")
        return FileKind::Manifest;
    return FileKind::Other;
}

}  // namespace nimbrel::site
