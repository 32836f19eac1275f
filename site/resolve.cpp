#include "site/resolve.h"

#include <cstdint>
#include <cstring>

#include "engine/case_rules.h"
#include "site/address.h"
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

// "." and "..", also with their dots written "%2e", as the URL parser reads them.
bool isDotAt(std::string_view s, std::size_t& i)
{
    if (i < s.size() && s[i] == '.') {
        ++i;
        return true;
    }
    if (i + 3 <= s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
        i += 3;
        return true;
    }
    return false;
}

int dots(std::string_view segment)
{
    if (segment.empty() || (segment[0] != '.' && segment[0] != '%'))
        return 0;  // most segments
    std::size_t i = 0;
    int count = 0;
    while (count < 3 && isDotAt(segment, i))
        ++count;
    return i == segment.size() && count <= 2 ? count : 0;
}

// LowerName into `out`, without its decoding of characters when the name is ASCII: eight
// bytes a step, each of 'A' to 'Z' given the bit 0x20 (no byte of an ASCII word carries
// into the next when 0x3F or 0x25 is added to it).
void lowerName(std::string_view name, std::string& out)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    if (out.size() != name.size())
        out.resize(name.size());  // a buffer used again: most names are as long as others
    char* const bytes = out.data();
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + i, 8);
        if (word & kHigh) {
            LowerName(name, out);
            return;
        }
        const std::uint64_t fromA = word + kOnes * (0x80 - 'A');     // high bit: >= 'A'
        const std::uint64_t pastZ = word + kOnes * (0x80 - 'Z' - 1); // high bit: > 'Z'
        word |= (fromA & ~pastZ & kHigh) >> 2;
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < name.size(); ++i) {
        if (static_cast<unsigned char>(name[i]) >= 0x80) {
            LowerName(name, out);
            return;
        }
        bytes[i] = lowerAscii(name[i]);
    }
}

enum class Mode { Reference, Base, Codebase };

// A segment that stays once dot segments are removed.
struct Piece {
    std::size_t begin;
    std::size_t end;
    int number;
};

// Into `result`, which is as a Resolution is made; its named segments are appended to
// `list`'s.
void resolve(const SiteTree& tree, const PageBase& base, std::string_view url, Mode mode,
             Resolution& result, Resolutions& list)
{
    std::vector<NamedSegment>& named = list.named;
    const std::size_t first = named.size();
    result.firstSegment = static_cast<std::uint32_t>(first);
    // What it names is settled: its segments are those appended since `first`, or none.
    auto settle = [&](Target target) {
        result.target = target;
        if (target != Target::Resolved)
            named.resize(first);
        result.segmentCount = static_cast<std::uint32_t>(named.size() - first);
    };
    const std::string_view trimmed = trimmedAscii(url);
    std::size_t lead = static_cast<std::size_t>(trimmed.data() - url.data());
    std::string_view path = trimmed.substr(0, findPathEnd(trimmed));
    if (hasScheme(trimmed) || hasHost(trimmed)) {
        const std::size_t under =
            tree.siteUrl.empty() ? std::string_view::npos : pathUnderSiteUrl(tree.siteUrl, trimmed);
        if (under == std::string_view::npos || under > path.size()) {
            result.target = Target::External;
            return;
        }
        // The site's own address: from its folder on, as a root-relative path.
        lead += under;
        path = path.substr(under);
    }
    const bool escaped = findByte(path, '%') != std::string_view::npos;
    const bool rootRelative = !path.empty() && isSeparator(path.front());
    if (base.target == Target::External || (!rootRelative && base.target != Target::Resolved)) {
        result.target = path.empty() && mode == Mode::Reference ? Target::Empty : base.target;
        return;
    }
    if (path.empty()) {
        if (mode != Mode::Reference) {  // the base is the folder it is resolved against
            result.target = Target::Resolved;
            result.entry = base.folder;
        }
        return;  // a reference: Empty
    }

    // The path's segments once dot segments are removed, as the URL parser does before
    // anything is asked of the server.
    thread_local std::vector<Piece> pieces;
    pieces.clear();
    int ups = 0;            // ".." beyond the segments before them
    bool trailing = false;  // the path ends in '/' or a dot segment: it names a folder
    std::size_t start = 0;
    for (int number = 0;; ++number) {
        const std::size_t slash = findSeparator(path, start);
        const bool last = slash == std::string_view::npos;
        const std::string_view segment =
            path.substr(start, last ? std::string_view::npos : slash - start);
        const std::size_t segmentStart = start;
        start = slash + 1;
        if (rootRelative && number == 0)
            continue;  // the empty segment before the leading '/'
        const int dotCount = dots(segment);
        if (dotCount == 2) {
            if (!pieces.empty())
                pieces.pop_back();
            else
                ++ups;
        } else if (dotCount == 0 && !segment.empty()) {
            pieces.push_back({lead + segmentStart, lead + segmentStart + segment.size(), number});
        }
        // "a//b" and "./a" take no step.
        trailing = dotCount != 0 || segment.empty();
        if (last)
            break;
    }

    int position = rootRelative ? 0 : base.folder;
    int above = 0;  // how many levels above the site's folder the path has climbed
    for (int k = 0; k < ups; ++k) {
        if (above > 0 || position == 0)
            ++above;
        else
            position = tree.entries[position].parent;
    }
    // One step down, into the entry the piece names; the target that stops the path.
    auto step = [&](const Piece& piece) {
        // Most segments hold no %-escape: their spelling is the text as written.
        const std::string_view written = url.substr(piece.begin, piece.end - piece.begin);
        thread_local std::string decoded;
        std::string_view name = written;
        const bool wasEscaped = escaped && written.find('%') != std::string_view::npos;
        if (wasEscaped) {
            decoded = percentDecoded(written);
            name = decoded;
        }
        if (above > 0) {
            // Back in through the site folder's own name (never renamed), or outside.
            const std::string& rootPath = tree.root;
            const std::string rootName = rootPath.substr(rootPath.rfind('/') + 1);
            if (above != 1 || rootName.empty() || LowerName(name) != LowerName(rootName))
                return Target::Outside;
            above = 0;
            position = 0;
            return Target::Resolved;
        }
        const Entry& folder = tree.entries[position];
        if (!folder.folder)
            return Target::Broken;  // a file used as a folder
        if (folder.link || !folder.listed)
            return Target::Outside;
        thread_local std::string lowered;
        lowerName(name, lowered);
        // Through the name's bucket: in a small table find() compares the name with every
        // key in turn, and a folder's names are often all as long as each other.
        const auto& table = folder.byLowerName;
        const std::size_t bucket = table.bucket(lowered);
        auto found = table.begin(bucket);
        while (found != table.end(bucket) && found->first != lowered)
            ++found;
        if (found == table.end(bucket))
            return Target::Broken;
        int child = found->second.front();
        if (found->second.size() > 1) {
            child = -1;
            for (int candidate : found->second)
                if (tree.entries[candidate].name == name)
                    child = candidate;
            if (child < 0)
                return Target::Ambiguous;
        }
        named.emplace_back(piece.number, child, wasEscaped ? list.decoded.keep(name) : name,
                           piece.begin, piece.end);
        position = child;
        return Target::Resolved;
    };

    const bool filePart = mode == Mode::Base && !trailing && !pieces.empty();
    const std::size_t folders = pieces.size() - (filePart ? 1 : 0);
    for (std::size_t k = 0; k < folders; ++k) {
        const Target target = step(pieces[k]);
        if (target != Target::Resolved) {
            settle(target);
            return;
        }
    }
    if (mode != Mode::Reference) {
        const Entry& folder = tree.entries[position];
        if (above > 0 || !folder.folder || folder.link) {
            settle(above > 0 || folder.folder || folder.link ? Target::Outside
                                                             : Target::Broken);
            return;
        }
        const int reached = position;
        if (filePart)
            step(pieces.back());  // need not name anything
        settle(Target::Resolved);
        result.entry = reached;
        return;
    }
    if (above > 0) {
        settle(Target::Outside);
        return;
    }
    const Entry& reached = tree.entries[position];
    if (trailing && !reached.folder && !reached.link) {
        settle(Target::Broken);  // "page.html/", "page.html/."
        return;
    }
    settle(Target::Resolved);
    result.entry = position;
}

}  // namespace

Resolutions resolveReference(const SiteTree& tree, const PageBase& base, std::string_view url)
{
    Resolutions result;
    resolve(tree, base, url, Mode::Reference, result.where.emplace_back(), result);
    return result;
}

Resolutions resolveBase(const SiteTree& tree, const PageBase& from, std::string_view url,
                        bool wholeFolder)
{
    Resolutions result;
    resolve(tree, from, url, wholeFolder ? Mode::Codebase : Mode::Base,
            result.where.emplace_back(), result);
    return result;
}

namespace {

// The length of "http:" or "https:" at the start of `url`, 0 when neither.
std::size_t webScheme(std::string_view url)
{
    if (url.size() >= 5 && equalIgnoringAsciiCase(url.substr(0, 5), "http:"))
        return 5;
    if (url.size() >= 6 && equalIgnoringAsciiCase(url.substr(0, 6), "https:"))
        return 6;
    return 0;
}

}  // namespace

std::size_t pathUnderSiteUrl(std::string_view siteUrl, std::string_view url)
{
    const std::size_t siteScheme = webScheme(siteUrl);
    const std::size_t scheme = webScheme(url);
    if (!siteScheme || (!scheme && hasScheme(url)))
        return std::string_view::npos;
    std::string_view rest = url.substr(scheme);
    const std::string_view siteRest = siteUrl.substr(siteScheme);  // "//host/path/"
    const std::size_t slash = siteRest.find('/', 2);
    const std::string_view host = siteRest.substr(0, slash);  // "//host"
    if (rest.size() < host.size() || !isSeparator(rest[0]) || !isSeparator(rest[1]) ||
        !equalIgnoringAsciiCase(rest.substr(2, host.size() - 2), host.substr(2)))
        return std::string_view::npos;
    std::size_t at = scheme + host.size();
    // The site's path, less its final '/': the url's path goes on from there.
    const std::string_view sitePath =
        siteRest.substr(host.size(), siteRest.size() - host.size() - 1);
    rest = url.substr(at);
    if (rest.size() < sitePath.size() || !equalIgnoringAsciiCase(rest.substr(0, sitePath.size()), sitePath))
        return std::string_view::npos;
    at += sitePath.size();
    if (at < url.size() && !isSeparator(url[at]) && url[at] != '?' && url[at] != '#')
        return std::string_view::npos;  // "/docs2/..." is not under "/docs/"
    return at;
}

std::string siteUrlOf(std::string_view text)
{
    text = trimmedAscii(text);
    const std::size_t scheme = webScheme(text);
    if (!scheme || text.size() < scheme + 3 || text.compare(scheme, 2, "//") != 0 ||
        text.find_first_of("?#") != std::string_view::npos)
        return {};
    const std::size_t slash = text.find('/', scheme + 2);
    std::string out(text.substr(0, slash == std::string_view::npos ? text.size() : slash));
    if (out.size() == scheme + 2)
        return {};  // no host
    for (char& c : out)
        c = lowerAscii(c);
    out += slash == std::string_view::npos ? std::string_view("/") : text.substr(slash);
    if (out.back() != '/')
        out.push_back('/');
    return out;
}

PageBase baseOf(const Resolution& base)
{
    PageBase result;
    if (base.target == Target::Resolved) {
        result.folder = base.entry;
        return result;
    }
    result.target = base.target == Target::Ambiguous ? Target::Outside : base.target;
    return result;
}

PageBase pageBase(const SiteTree& tree, int page, const std::string* baseUrl)
{
    PageBase own;
    own.folder = tree.entries[page].parent;
    if (!baseUrl)
        return own;
    return baseOf(resolveBase(tree, own, *baseUrl)[0]);
}

void resolvePage(const SiteTree& tree, int page, const std::vector<Reference>& refs,
                 Resolutions& out, PageBase* base, const std::vector<bool>* only)
{
    std::vector<Resolution>& where = out.where;
    where.assign(refs.size(), Resolution());
    out.named.clear();
    out.decoded.clear();
    const PageBase own = pageBase(tree, page, nullptr);
    PageBase pageWide = own;
    bool baseFound = false;
    for (std::size_t k = 0; k < refs.size(); ++k)
        if (refs[k].origin == Origin::BaseHref) {
            resolve(tree, own, refs[k].url, Mode::Base, where[k], out);
            if (!baseFound)
                pageWide = baseOf(where[k]);
            baseFound = true;
        }
    for (std::size_t k = 0; k < refs.size(); ++k)
        if (refs[k].origin == Origin::Codebase) {
            resolve(tree, pageWide, refs[k].url, Mode::Codebase, where[k], out);
            if (where[k].target == Target::Broken) {
                // A codebase that names a file ("Player.CAB#version=6,0,0,0") is the file
                // to install, a reference like any other.
                Resolution asFile;
                resolve(tree, pageWide, refs[k].url, Mode::Reference, asFile, out);
                if (asFile.target == Target::Resolved && !tree.entries[asFile.entry].folder)
                    where[k] = asFile;
                else
                    out.named.resize(asFile.firstSegment);
            }
        }
    for (std::size_t k = 0; k < refs.size(); ++k) {
        const Reference& ref = refs[k];
        if (isBaseReference(ref) || (only && !(*only)[k]))
            continue;
        PageBase from = pageWide;
        if (ref.origin == Origin::Include) {
            from = own;  // the server reads it, never the browser's base
        } else if (ref.base >= 0) {
            const Resolution& codebase = where[static_cast<std::size_t>(ref.base)];
            from = baseOf(codebase);
            if (codebase.target == Target::Resolved && !tree.entries[codebase.entry].folder)
                from.folder = tree.entries[codebase.entry].parent;  // a file's folder
        }
        resolve(tree, from, ref.url, Mode::Reference, where[k], out);
    }
    if (base)
        *base = pageWide;
}

}  // namespace nimbrel::site
