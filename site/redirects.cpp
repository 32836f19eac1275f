#include "site/redirects.h"

#include <algorithm>
#include <cstdio>

namespace nimbrel::site {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// A string in double quotes for Apache's and nginx's configuration files: '"' and '\'
// escaped with '\'.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The decoded path as a regular expression that matches only itself: PCRE's special
// characters escaped.
std::string literalPattern(std::string_view path)
{
    std::string out;
    for (char c : path) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string apache(const std::vector<Redirect>& redirects, const std::string& base)
{
    std::string out =
        "# Permanent redirects from the old addresses of the site's renamed pages and folders.\n"
        "# mod_alias compares the decoded path, case-sensitively, and a folder's line also\n"
        "# redirects what lies below it: the lines go deepest first.\n";
    for (const Redirect& r : redirects)
        out += "Redirect 301 " + quoted(base + r.from) + ' ' +
               quoted(percentEncodedPath(base + r.to)) + '\n';
    return out;
}

std::string nginx(const std::vector<Redirect>& redirects, const std::string& base)
{
    std::string out =
        "# Permanent redirects from the old addresses of the site's renamed pages and folders.\n"
        "# Include this file in the http block, and in the site's server block add:\n"
        "#     if ($nimbrel_new_address) { return 301 $nimbrel_new_address; }\n"
        "# nginx compares a map's plain keys without regard to case, which would redirect the\n"
        "# new addresses to themselves: every key is a case-sensitive regular expression over\n"
        "# the decoded $uri, anchored and escaped, tried in order, deepest first.\n"
        "map $uri $nimbrel_new_address {\n    default \"\";\n";
    for (const Redirect& r : redirects) {
        const std::string from = "~^" + literalPattern(base + r.from);
        const std::string to = percentEncodedPath(base + r.to);
        if (r.folder)
            out += "    " + quoted(from + "(/.*)?$") + ' ' + quoted(to + "$1") + ";\n";
        else
            out += "    " + quoted(from + "$") + ' ' + quoted(to) + ";\n";
    }
    return out + "}\n";
}

std::string netlify(const std::vector<Redirect>& redirects, const std::string& base)
{
    std::string out =
        "# Permanent redirects from the old addresses of the site's renamed pages and folders,\n"
        "# deepest first: the first rule that matches is used.\n";
    for (const Redirect& r : redirects) {
        const std::string from = percentEncodedPath(base + r.from);
        const std::string to = percentEncodedPath(base + r.to);
        if (r.folder)
            out += from + "/* " + to + "/:splat 301\n";
        out += from + ' ' + to + " 301\n";
    }
    return out;
}

}  // namespace

std::vector<Redirect> redirectsOf(const Plan& plan, const std::vector<std::string>& failed)
{
    std::vector<Redirect> redirects;
    for (const PlannedRename& rename : plan.renames)
        if (std::find(failed.begin(), failed.end(), rename.from) == failed.end())
            redirects.push_back({rename.from, rename.to, rename.folder});
    return redirects;
}

std::string percentEncodedPath(std::string_view path)
{
    std::string out;
    for (char c : path) {
        if (isUnreserved(c) || c == '/') {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            out += escaped;
        }
    }
    return out;
}

std::string baseUrlOf(std::string_view text)
{
    if (text.empty() || text[0] != '/' || text.find_first_of("?#") != std::string_view::npos ||
        text.find("//") != std::string_view::npos)
        return {};
    std::string base(text);
    if (base.back() != '/')
        base += '/';
    return base;
}

std::string redirectFile(RedirectFormat format, const std::vector<Redirect>& redirects,
                         const std::string& baseUrl)
{
    switch (format) {
    case RedirectFormat::Apache: return apache(redirects, baseUrl);
    case RedirectFormat::Nginx: return nginx(redirects, baseUrl);
    case RedirectFormat::Netlify: return netlify(redirects, baseUrl);
    }
    return {};
}

}  // namespace nimbrel::site
