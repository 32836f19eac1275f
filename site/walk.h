#pragma once
// The tree of a site as it is on disk: every entry below the site's folder, listed once per
// folder with readdir. Names are kept as the bytes readdir gives; symbolic links are
// entries of their own and never followed.
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "site/file_kind.h"

namespace nimbrel::site {

struct Entry {
    std::string name;     // as on disk; empty for the site's folder itself
    std::string path;     // relative to the site's folder ("" for the folder itself)
    int parent = -1;      // index of the folder that holds it; -1 for the site's folder
    bool folder = false;  // a real folder (a link to a folder is not one)
    bool link = false;
    bool hidden = false;  // a name starting with '.', or inside such a folder: never
                          // renamed, never read as a page
    bool listed = false;  // folders only: its children were read
    // Not a regular file, folder or link: a FIFO, socket or device, which is never opened
    // (opening a FIFO waits for a writer). Its kind is Other.
    bool special = false;
    FileKind kind = FileKind::Other;
    std::vector<int> children;  // folders only: sorted by name bytes
    // Folders only: LowerName of each child's name -> the children that lower to it (more
    // than one: a clash).
    std::unordered_map<std::string, std::vector<int>> byLowerName;
};

struct WalkProblem {
    std::string path;  // relative to the site's folder
    std::string reason;
};

struct SiteTree {
    std::string root;            // the site's folder, absolute, without trailing separator
    std::vector<Entry> entries;  // [0] is the site's folder; parents before children
    std::vector<WalkProblem> problems;  // folders that could not be listed
    // Where the site is served ("https://example.com/docs/"), when known: absolute
    // addresses under it name the site's entries. Empty: every absolute address is
    // external.
    std::string siteUrl;

    std::string absolute(const std::string& relPath) const
    {
        return relPath.empty() ? root : root + '/' + relPath;
    }
};

// Lists the tree below `root` (an absolute path). Hidden entries and their contents are
// listed too, so that references to them resolve. A folder that cannot be listed is
// kept as an entry and reported in `problems`. `cancelled`, when given, is asked between
// folders; a cancelled walk returns what it has.
SiteTree walkSite(const std::string& root, const std::function<bool()>& cancelled = {});

}  // namespace nimbrel::site
