#include "site/resolve.h"

#include "engine/case_rules.h"
#include "site/scan_chars.h"

namespace nimbrel::site {

namespace {

bool hasScheme(std::string_view url)
{
    if (url.empty() || !isAsciiAlpha(url[0]))
        return false;
    for (char c : url.substr(1)) {
        if (c == ':')
            return true;
        if (!isAsciiAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// Browsers read a backslash in an address's path as '/' (and servers on Windows did
// too): pages made on Windows often write "Images\Logo.gif".
bool isSeparator(char c) { return c == '/' || c == '\\'; }

// "//host/..." or any mix of the two separators: a host, not a path.
bool hasHost(std::string_view url)
{
    return url.size() >= 2 && isSeparator(url[0]) && isSeparator(url[1]);
}

}  // namespace

Resolution resolveReference(const SiteTree& tree, const PageBase& base, std::string_view url)
{
    Resolution result;
    url = trimmedAscii(url);
    const std::string_view path = url.substr(0, url.find_first_of("?#"));
    if (path.empty())
        return result;  // Empty
    if (hasScheme(url) || hasHost(url)) {
        result.target = Target::External;
        return result;
    }
    const bool rootRelative = isSeparator(path.front());
    if (base.target == Target::External || (!rootRelative && base.target != Target::Resolved)) {
        result.target = base.target;
        return result;
    }
    result.segments.reserve(4);
    int position = rootRelative ? 0 : base.folder;
    int above = 0;  // how many levels above the site's folder the path has climbed
    int number = 0;
    std::size_t start = 0;
    for (;; ++number) {
        const std::size_t slash = path.find_first_of("/\\", start);
        const bool last = slash == std::string_view::npos;
        const std::string_view segment =
            path.substr(start, last ? std::string_view::npos : slash - start);
        start = slash + 1;
        if (rootRelative && number == 0) {
            continue;  // the empty segment before the leading '/'
        }
        std::string name = percentDecoded(segment);
        if (name.empty() || name == ".") {
            // "a//b", "./a": no step. A trailing '/' names the folder reached.
        } else if (name == "..") {
            if (above > 0 || position == 0)
                ++above;
            else
                position = tree.entries[position].parent;
        } else if (above > 0) {
            // Back in through the site folder's own name (never renamed), or outside.
            const std::string& rootPath = tree.root;
            const std::string rootName = rootPath.substr(rootPath.rfind('/') + 1);
            if (above != 1 || rootName.empty() || LowerName(name) != LowerName(rootName)) {
                result.target = Target::Outside;
                return result;
            }
            above = 0;
            position = 0;
        } else {
            const Entry& folder = tree.entries[position];
            if (!folder.folder) {
                result.target = Target::Broken;  // a file used as a folder
                return result;
            }
            if (folder.link || folder.hidden || !folder.listed) {
                result.target = Target::Outside;
                return result;
            }
            const auto found = folder.byLowerName.find(LowerName(name));
            if (found == folder.byLowerName.end()) {
                result.target = Target::Broken;
                return result;
            }
            int child = found->second.front();
            if (found->second.size() > 1) {
                child = -1;
                for (int candidate : found->second)
                    if (tree.entries[candidate].name == name)
                        child = candidate;
                if (child < 0) {
                    result.target = Target::Ambiguous;
                    return result;
                }
            }
            result.segments.push_back({number, child, std::move(name)});
            position = child;
        }
        if (last)
            break;
    }
    if (above > 0) {
        result.target = Target::Outside;
        return result;
    }
    if (isSeparator(path.back()) && !tree.entries[position].folder
        && !tree.entries[position].link) {
        result.target = Target::Broken;  // "page.html/"
        return result;
    }
    result.target = Target::Resolved;
    result.entry = position;
    return result;
}

PageBase pageBase(const SiteTree& tree, int page, const std::string* baseUrl)
{
    PageBase base;
    base.folder = tree.entries[page].parent;
    if (!baseUrl)
        return base;
    // The base's folder: everything up to its path's last '/' (an empty path keeps the
    // page's own folder).
    std::string_view url = trimmedAscii(*baseUrl);
    const std::string_view path = url.substr(0, url.find_first_of("?#"));
    if (hasScheme(url) || hasHost(url)) {
        base.target = Target::External;
        return base;
    }
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos)
        return base;
    const Resolution folder = resolveReference(tree, base, path.substr(0, slash + 1));
    if (folder.target != Target::Resolved) {
        base.target = folder.target == Target::Ambiguous ? Target::Outside : folder.target;
        return base;
    }
    if (!tree.entries[folder.entry].folder || tree.entries[folder.entry].link) {
        base.target = Target::Outside;
        return base;
    }
    base.folder = folder.entry;
    return base;
}

}  // namespace nimbrel::site
