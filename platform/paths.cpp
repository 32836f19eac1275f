/*
 * Splits, joins and tidies paths purely as text, with '/' as the only separator.
 */
#include "platform/paths.h"

#include <vector>

namespace nimbrel {

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string lastNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absolutePath(const std::string& base, const std::string& path)
{
    // For base /a/b and path ../c/./d/ the whole is /a/b/../c/./d/; ".." drops b, "." and the
    // empty last part are skipped, and the result is /a/c/d.
    const std::string whole = (!path.empty() && path[0] == '/') ? path : base + "/" + path;
    std::vector<std::string> parts;
    std::size_t i = 0;
    // i may equal the size after a trailing slash; substr then gives an empty part, and the next
    // step ends the loop.
    while (i <= whole.size()) {
        auto next = whole.find('/', i);
        if (next == std::string::npos)
            next = whole.size();
        const std::string part = whole.substr(i, next - i);
        if (part == "..") {
            // A ".." at the root has nothing to drop and is ignored.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = next + 1;
    }
    std::string out;
    for (const auto& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

}  // namespace nimbrel
