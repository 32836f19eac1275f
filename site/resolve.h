#pragma once
// Where a page's reference points in the site as it was read: resolved case-insensitively
// (LowerName's folding), as the server the site was made for did. Pure functions over a
// walked tree: no disk work, safe to call from several threads at once.
#include <string>
#include <string_view>
#include <vector>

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
    int number = 0;         // its place among the path's segments, from 0 (split at '/'
                            // and at '\', which browsers read as '/')
    int entry = -1;
    std::string spelling;   // the name as the reference spells it, %-escapes decoded
};

struct Resolution {
    Target target = Target::Empty;
    int entry = -1;  // Resolved: the entry it names
    // The segments that named entries, in order. Dot segments and the site folder's own
    // name are not among them.
    std::vector<NamedSegment> segments;
};

// What the relative references of a page are resolved against.
struct PageBase {
    Target target = Target::Resolved;  // not Resolved: every relative reference gets this
    int folder = 0;                    // Resolved: the folder's entry
};

// The base of the page `page` (an entry of `tree`): its own folder, or what its <base
// href> (`baseUrl`, when not null) names.
PageBase pageBase(const SiteTree& tree, int page, const std::string* baseUrl);

// Resolves `url` (character references decoded, %-escapes as written) as a reference of a
// page with base `base`. A root-relative path starts at the site's folder. A backslash
// separates segments as '/' does ("Images\Logo.gif"), as browsers read it.
Resolution resolveReference(const SiteTree& tree, const PageBase& base, std::string_view url);

}  // namespace nimbrel::site
