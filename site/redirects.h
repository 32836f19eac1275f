#pragma once
// Permanent redirects from the old addresses of a site's renamed entries to their new
// ones, in the formats servers read. Pure functions of the plan: no disk work.
#include <string>
#include <string_view>
#include <vector>

#include "site/plan.h"

namespace nimbrel::site {

enum class RedirectFormat {
    Apache,   // Redirect 301 lines (mod_alias), for .htaccess or the server's configuration
    Nginx,    // a map of case-sensitive regular expressions over $uri, to include
    Netlify,  // a _redirects file
};

struct Redirect {
    std::string from;  // relative to the site's folder, as it was
    std::string to;    // as it is after the run
    bool folder = false;
};

// The redirects of the plan's renames, deepest first (a folder's redirect carries what lies
// below it, so it comes after theirs), leaving out the renames in `failed` (paths relative
// to the site's folder, as the run reports them).
std::vector<Redirect> redirectsOf(const Plan& plan, const std::vector<std::string>& failed = {});

// A path as a browser sends it: every byte but letters, digits, "-._~" and '/' %-escaped.
std::string percentEncodedPath(std::string_view path);

// `text` as a base address for redirectFile: the site's path on its server, starting with
// '/', without "?", "#" or "//"; a missing '/' at the end is added. Empty when `text` is
// no such path.
std::string baseUrlOf(std::string_view text);

// The file of `format` for `redirects`, under `baseUrl` (the site's path on its server,
// starting and ending with '/').
std::string redirectFile(RedirectFormat format, const std::vector<Redirect>& redirects,
                         const std::string& baseUrl);

}  // namespace nimbrel::site
