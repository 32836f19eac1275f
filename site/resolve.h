#pragma once
// Where a page's reference points in the site as it was read: resolved case-insensitively
// (LowerName's folding), as the server the site was made for did. Pure functions over a
// walked tree: no disk work, safe to call from several threads at once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "site/reference.h"
#include "site/walk.h"

namespace nimbrel::site {

enum class Target {
    Empty,      // no path ("#top", "?q", ""): nothing to resolve
    External,   // a scheme or a host, or relative to an external <base>
    Outside,    // above the site's folder, or through a link or a folder never listed
    Ambiguous,  // a name that two entries of a clash both answer to, neither spelt exactly
    Broken,     // names nothing in the site
    Resolved,
};

// A path segment that named an entry.
struct NamedSegment {
    NamedSegment() = default;
    NamedSegment(int number, int entry, std::string_view spelling, std::size_t begin,
                 std::size_t end)
        : number(number), entry(entry), spelling(spelling), begin(begin), end(end)
    {
    }

    int number = 0;         // its place among the path's segments as written, from 0 (split
                            // at '/' and at '\', which browsers read as '/')
    int entry = -1;
    std::string_view spelling;  // the name as the reference spells it, %-escapes decoded:
                                // in the url resolved, or when decoded in the text of its
                                // Resolutions; valid while both live
    std::size_t begin = 0;  // where the segment lies in the url, %-escapes as written
    std::size_t end = 0;
};

struct Resolution {
    Target target = Target::Empty;
    int entry = -1;  // Resolved: the entry it names (a base: the folder it names)
    // The segments that named entries, in order: [firstSegment, firstSegment +
    // segmentCount) of its Resolutions' list. Dot segments, the segments they remove and
    // the site folder's own name are not among them.
    std::uint32_t firstSegment = 0;
    std::uint32_t segmentCount = 0;
};

// The named segments of one resolution, in order.
class Segments {
public:
    Segments(const NamedSegment* first, std::size_t count) : first_(first), count_(count) {}
    const NamedSegment* begin() const { return first_; }
    const NamedSegment* end() const { return first_ + count_; }
    std::size_t size() const { return count_; }
    const NamedSegment& operator[](std::size_t k) const { return first_[k]; }

private:
    const NamedSegment* first_;
    std::size_t count_;
};

// Resolutions with the named segments of them all in one list: a page's references are
// resolved without a list of their own for each, and the lists are used again page after
// page.
struct Resolutions {
    std::vector<Resolution> where;    // one for each address resolved, in order
    std::vector<NamedSegment> named;  // their segments
    TextStore decoded;                // their spellings that %-escapes were decoded in

    std::size_t size() const { return where.size(); }
    const Resolution& operator[](std::size_t k) const { return where[k]; }
    Segments segments(std::size_t k) const
    {
        const Resolution& r = where[k];
        return {named.data() + r.firstSegment, r.segmentCount};
    }
};

// What the relative references of a page are resolved against.
struct PageBase {
    Target target = Target::Resolved;  // not Resolved: every relative reference gets this
    int folder = 0;                    // Resolved: the folder's entry
};

// Resolves `url` (character references decoded, %-escapes as written) as a reference
// against `base`, as a browser builds the address and the site's old server then found
// the file: dot segments are removed first, whatever the segments they remove name ("a/..",
// "%2e"); a root-relative path starts at the site's folder; a backslash separates
// segments as '/' does ("Images\Logo.gif"); a path that ends in '/' (or in a dot
// segment) names a folder. One resolution.
Resolutions resolveReference(const SiteTree& tree, const PageBase& base, std::string_view url);

// Resolves a <base href> (or, with `wholeFolder`, an applet's or object's codebase, whose
// whole path names a folder) against `from`. The base is the folder its path names up to
// the last separator; the file part after it is among the segments when it names an
// entry and need not name one. Resolved: `entry` is that folder. One resolution.
Resolutions resolveBase(const SiteTree& tree, const PageBase& from, std::string_view url,
                       bool wholeFolder = false);

// Where the path of `url` (an absolute address: a scheme and host, or "//host") starts
// from the site's folder when it lies under `siteUrl` (see SiteTree::siteUrl): the offset
// of the '/' that begins it. Scheme (http or https alike) and host are compared without
// regard to case, and so is the site's path, as the old server did. npos when the url is
// not under it.
std::size_t pathUnderSiteUrl(std::string_view siteUrl, std::string_view url);

// `text` as a site address for SiteTree::siteUrl ("https://Example.com/docs" gives
// "https://example.com/docs/"); empty when it is not an http or https address with a host
// (and no query or fragment).
std::string siteUrlOf(std::string_view text);

// What the references resolved against a base get: its folder, or what went wrong.
PageBase baseOf(const Resolution& base);

// The base of the page `page` (an entry of `tree`): its own folder, or what its <base
// href> (`baseUrl`, when not null) names.
PageBase pageBase(const SiteTree& tree, int page, const std::string* baseUrl);

// Where every reference of the page `page` points, in the order of `refs` (as the page's
// scan lists them): the page's first <base href> is the base of the others (every <base
// href> is resolved as a base, its folder part counting), an applet's or object's codebase
// the base of its own addresses. `base`, when given, receives the page's base. `only`,
// when given, names the references wanted besides the bases (one flag per reference); the
// others are left Empty. `out` is cleared first; its lists keep their room.
void resolvePage(const SiteTree& tree, int page, const std::vector<Reference>& refs,
                 Resolutions& out, PageBase* base = nullptr,
                 const std::vector<bool>* only = nullptr);

// Whether a reference of this origin is itself a base (<base href>, a codebase).
inline bool isBaseReference(const Reference& ref)
{
    return ref.origin == Origin::BaseHref || ref.origin == Origin::Codebase;
}

}  // namespace nimbrel::site
