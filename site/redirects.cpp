#include "site/redirects.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace nimbrel::site {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

std::string escapedByte(unsigned char byte, const char* form)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, form, byte);
    return escaped;
}

// A string in double quotes for nginx's configuration files: '"' and '\' escaped with '\'.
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

// One character of a path as a regular expression that matches only it, in every case
// where the server's matching has no case for it (past ASCII): "(?:É|é)". PCRE's special
// characters are escaped; controls, '"' and '\' are written \xHH, so that the pattern
// needs no quoting rules of its own in either server's files.
void appendCharPattern(std::string& out, std::string_view path, std::size_t& i)
{
    const unsigned char byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x80) {
        ++i;
        if (byte < 0x20 || byte == 0x7f || byte == '"' || byte == '\\')
            out += escapedByte(byte, "\\x%02X");
        else {
            if (std::string_view("^$.|?*+()[]{}").find(static_cast<char>(byte)) !=
                std::string_view::npos)
                out += '\\';
            out += static_cast<char>(byte);
        }
        return;
    }
    const std::size_t start = i;
    UChar32 c = 0;
    int at = static_cast<int>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(path.data()), at, static_cast<int>(path.size()), c);
    i = static_cast<std::size_t>(at);
    if (c < 0) {
        for (std::size_t k = start; k < i; ++k)
            out += escapedByte(static_cast<unsigned char>(path[k]), "\\x%02X");
        return;
    }
    std::set<UChar32> spellings{c, u_tolower(c), u_toupper(c), u_totitle(c)};
    if (spellings.size() == 1) {
        out.append(path, start, i - start);
        return;
    }
    out += "(?:";
    bool first = true;
    for (UChar32 spelling : spellings) {
        uint8_t bytes[U8_MAX_LENGTH];
        int length = 0;
        U8_APPEND_UNSAFE(bytes, length, spelling);
        if (!first)
            out += '|';
        first = false;
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
    out += ')';
}

// A decoded path as a regular expression that matches it in every spelling of its letters
// once the server's caseless matching is on.
std::string anyCasePattern(std::string_view path)
{
    std::string out;
    for (std::size_t i = 0; i < path.size();)
        appendCharPattern(out, path, i);
    return out;
}

// A decoded path as a regular expression that matches only itself, letter case included.
std::string exactPattern(std::string_view path)
{
    std::string out;
    for (char c : path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\')
            out += escapedByte(byte, "\\x%02X");
        else {
            if (std::string_view("^$.|?*+()[]{}").find(c) != std::string_view::npos)
                out += '\\';
            out += c;
        }
    }
    return out;
}

// Whether mod_rewrite's own escaping of a redirect's address would get `path` wrong: a '?'
// starts the query there, and a control or a '"' cannot be written in the rule.
bool needsOwnEncoding(std::string_view path)
{
    for (char c : path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '?' || c == '"')
            return true;
    }
    return false;
}

// `text` as a RewriteRule's substitution reads it: '\', '$' and '%' escaped with '\'.
std::string substitution(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '$' || c == '%')
            out += '\\';
        out += c;
    }
    return out;
}

std::string apache(const std::vector<Redirect>& redirects, const std::string& base,
                   std::size_t& rules)
{
    std::string out =
        "# Permanent redirects from the old addresses of the site's renamed pages and folders,\n"
        "# for the site's .htaccess (AllowOverride FileInfo, Options FollowSymLinks) or its\n"
        "# server configuration; they need mod_rewrite (on Debian: a2enmod rewrite).\n"
        "# Each old address is matched in any case of its letters, as the old server matched\n"
        "# it, but never the new address itself; the query string is kept. The rules are\n"
        "# tried in order, deepest first: a folder's rule carries what lies below it.\n"
        "RewriteEngine On\n";
    for (const Redirect& r : redirects) {
        const std::string from = base + r.from;
        const std::string to = base + r.to;
        out += '\n';
        if (r.folder) {
            out += "RewriteCond \"%{REQUEST_URI}\" \"!^" + exactPattern(to) + "(/|$)\"\n";
            out += "RewriteCond \"%{REQUEST_URI}\" \"^" + anyCasePattern(from) + "(/.*)?$\" [NC]\n";
        } else {
            out += "RewriteCond \"%{REQUEST_URI}\" \"!^" + exactPattern(to) + "$\"\n";
            out += "RewriteCond \"%{REQUEST_URI}\" \"^" + anyCasePattern(from) + "$\" [NC]\n";
        }
        const std::string rest = r.folder ? "%1" : "";
        // mod_rewrite %-escapes the address it is given, what a folder's rule carries on
        // included; where that cannot be right, the address is written escaped already.
        if (needsOwnEncoding(to))
            out += "RewriteRule \"^\" \"" + substitution(percentEncodedPath(to)) + rest +
                   "\" [NE,R=301,L]\n";
        else
            out += "RewriteRule \"^\" \"" + substitution(to) + rest + "\" [R=301,L]\n";
        ++rules;
    }
    return out;
}

std::size_t segmentsOf(std::string_view path)
{
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

std::string nginx(const std::vector<Redirect>& redirects, const std::string& base,
                  std::size_t& rules)
{
    std::string out =
        "# Permanent redirects from the old addresses of the site's renamed pages and folders.\n"
        "# Include this file in the http block, and in the site's server block add:\n"
        "#     if ($nimbrel_new_address) { return 301 $nimbrel_new_address$is_args$args; }\n"
        "# Each key is a regular expression over the decoded $uri that matches the old\n"
        "# address in any case of its letters, but never the new address itself; they are\n"
        "# tried in order, deepest first. A folder's address carries on what lies below it\n"
        "# as the request wrote it ($request_uri, already escaped).\n"
        "map $uri $nimbrel_new_address {\n    default \"\";\n";
    std::set<std::size_t> depths;
    for (const Redirect& r : redirects) {
        const std::string from = base + r.from;
        const std::string to = base + r.to;
        if (r.folder) {
            const std::size_t depth = segmentsOf(from);
            depths.insert(depth);
            out += "    " +
                   quoted("~*^(?!(?-i:" + exactPattern(to) + ")(?:/|$))" + anyCasePattern(from) +
                          "(?:/|$)") +
                   ' ' + quoted(percentEncodedPath(to) + "$nimbrel_below_" + std::to_string(depth)) +
                   ";\n";
        } else {
            out += "    " +
                   quoted("~*^(?!(?-i:" + exactPattern(to) + ")$)" + anyCasePattern(from) + "$") +
                   ' ' + quoted(percentEncodedPath(to)) + ";\n";
        }
        ++rules;
    }
    out += "}\n";
    for (std::size_t depth : depths) {
        // What follows the first `depth` segments of the path as the request wrote it.
        out += "map $request_uri $nimbrel_below_" + std::to_string(depth) +
               " {\n    default \"\";\n    " +
               quoted("~^(?:/+[^/?]*){" + std::to_string(depth) + "}(/[^?]*)") + " \"$1\";\n}\n";
    }
    return out;
}

std::string netlify(const std::vector<Redirect>& redirects, const std::string& base,
                    std::size_t& rules)
{
    std::string out =
        "# Permanent redirects from the old addresses of the site's renamed pages and folders,\n"
        "# deepest first: the first rule that matches is used. Netlify compares the path as\n"
        "# the browser sent it, so an address with characters browsers send as they are\n"
        "# ('&', '+', ...) has a rule for that spelling and one for the escaped one.\n";
    for (const Redirect& r : redirects) {
        const std::string to = percentEncodedPath(base + r.to);
        std::vector<std::string> spellings{browserEncodedPath(base + r.from)};
        if (percentEncodedPath(base + r.from) != spellings.front())
            spellings.push_back(percentEncodedPath(base + r.from));
        for (const std::string& from : spellings) {
            if (r.folder) {
                out += from + "/* " + to + "/:splat 301\n";
                ++rules;
            }
            out += from + ' ' + to + " 301\n";
            ++rules;
        }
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
        if (isUnreserved(c) || c == '/')
            out += c;
        else
            out += escapedByte(static_cast<unsigned char>(c), "%%%02X");
    }
    return out;
}

std::string browserEncodedPath(std::string_view path)
{
    std::string out;
    for (char c : path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f ||
            std::string_view("\"#<>?`{}%\\").find(c) != std::string_view::npos)
            out += escapedByte(byte, "%%%02X");
        else
            out += c;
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
                         const std::string& baseUrl, std::size_t* rules)
{
    std::size_t count = 0;
    std::string out;
    switch (format) {
    case RedirectFormat::Apache: out = apache(redirects, baseUrl, count); break;
    case RedirectFormat::Nginx: out = nginx(redirects, baseUrl, count); break;
    case RedirectFormat::Netlify: out = netlify(redirects, baseUrl, count); break;
    }
    if (rules)
        *rules = count;
    return out;
}

}  // namespace nimbrel::site
