#pragma once
// Checking a site's references without changing anything: every local reference whose
// spelling differs from the entry it names, and every reference that names nothing. Names
// are compared with the names as each folder lists them, never through the file system's
// own matching, so a case-insensitive disk gives the same answer as any other.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "site/plan.h"

namespace nimbrel::site {

// Where a reference starts in its page: line and column from 1, the column counted in
// characters (UTF-8 pages) or bytes (pages in an 8-bit encoding).
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

// The position of byte `offset` of `bytes`, a page read as `charset`.
TextPosition positionOf(std::string_view bytes, std::size_t offset, const std::string& charset);

enum class FindingKind {
    Inexact,  // names an entry, but in another spelling than the entry's own
    Broken,   // names nothing in the site (or two entries of a clash, neither exactly)
};

struct Finding {
    FindingKind kind = FindingKind::Inexact;
    std::string page;      // relative to the site's folder
    TextPosition at;
    std::string written;   // the reference as the page writes it, character references
                           // decoded
    std::string exact;     // Inexact: the reference spelt as the entries are listed
    std::string target;    // the path it names, relative to the site's folder: the entry
                           // (Inexact) or what is missing (Broken)
};

struct CheckReport {
    std::string root;                // the site's folder, absolute
    std::vector<std::string> pages;  // every page and style sheet read, in walk order
    std::size_t references = 0;      // local references checked
    std::vector<Finding> findings;   // in page order, then position order
    std::vector<PlanProblem> problems;  // folders and pages that could not be read
    bool cancelled = false;             // stopped: the report is incomplete
    bool clean() const { return findings.empty() && problems.empty(); }
};

// Reads the whole tree below `root` (an absolute path to a folder) and checks every
// reference of its pages and style sheets. Changes nothing. `progress`, when given, is
// called now and then with the pages read so far and their number; `cancelled`, when
// given, is asked now and then, and true stops the check (the report comes back
// cancelled).
CheckReport checkSite(const std::string& root,
                      const std::function<void(std::size_t, std::size_t)>& progress = {},
                      const std::function<bool()>& cancelled = {});

// The path a reference names, relative to the site's folder, worked out from its text
// alone: `url` (character references decoded) against `folder` (relative to the site's
// folder, "" for the site's folder itself); %-escapes decoded, '\' read as '/', dot
// segments applied, a root-relative path taken from the site's folder. What lies above
// the site's folder is dropped, as a server does.
std::string referencedPath(const std::string& folder, std::string_view url);

// The folder part of a relative path: "docs/a.html" -> "docs", "a.html" -> "".
std::string folderOf(const std::string& path);

}  // namespace nimbrel::site
