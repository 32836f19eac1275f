#pragma once
// Permanent redirects from the old addresses of a site's renamed entries to their new
// ones, in the formats servers read. Pure functions of the plan: no disk work.
//
// The old server ignored case, so an old address is matched in every spelling of its
// letters where the server can do that (Apache, nginx), and in the spellings browsers send
// where it compares text as it is (Netlify). The query string a request carries is kept,
// and the new address is always sent percent-encoded.
#include <string>
#include <string_view>
#include <vector>

#include "site/plan.h"

namespace nimbrel::site {

enum class RedirectFormat {
    Apache,   // mod_rewrite rules, for .htaccess or the server's configuration
    Nginx,    // maps of regular expressions over $uri, to include in the http block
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

// A path as a URL's path: every byte but letters, digits, "-._~" and '/' %-escaped.
std::string percentEncodedPath(std::string_view path);

// A path as browsers send it: what a URL's path cannot hold as it is (blanks, controls,
// '"', '#', '<', '>', '?', '`', '{', '}', '%' and every byte past ASCII) %-escaped; the
// rest ('&', '+', '(', ...) as it is.
std::string browserEncodedPath(std::string_view path);

// `text` as a base address for redirectFile: the site's path on its server, starting with
// '/', without "?", "#" or "//"; a missing '/' at the end is added. Empty when `text` is
// no such path.
std::string baseUrlOf(std::string_view text);

// The file of `format` for `redirects`, under `baseUrl` (the site's path on its server,
// starting and ending with '/'). `rules`, when given, gets how many rules the file holds: a
// redirect may take more than one.
std::string redirectFile(RedirectFormat format, const std::vector<Redirect>& redirects,
                         const std::string& baseUrl, std::size_t* rules = nullptr);

}  // namespace nimbrel::site
