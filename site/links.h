#pragma once
// The symbolic links of a site, whose targets name the site's entries in their old
// spelling: where each target leads, and the target each link is given.
//
// A target is followed as the system follows it: one name at a time, each link met on the
// way followed (a link's own last name is not), ".." taken from wherever the path has got
// to, an absolute target from the root of the system. Inside the site, names are matched
// as site mode matches references (the exact spelling first, else without regard to
// case); outside it, as the disk has them.
#include <string>
#include <vector>

#include "site/plan.h"
#include "site/walk.h"

namespace nimbrel::site {

// Adds to `plan` a new target for every link of `tree` whose target names entries of the
// site in another spelling than `finalName` (each entry's name once the run is done) gives
// them, and lists in `plan.leftLinks` each link whose target lies outside the site
// (passing through no entry to respell) or names nothing. Hidden links are never changed:
// one is listed only where its target names renamed entries. Reads the links' targets and, for a target that leaves the site, what it names
// outside; changes nothing.
void planLinks(const SiteTree& tree, const std::vector<std::string>& finalName, Plan& plan);

}  // namespace nimbrel::site
