#pragma once
// Checking a site's references without changing anything: every local reference whose
// spelling differs from the entry it names, and every reference that names nothing. Names
// are compared with the names as each folder lists them, never through the file system's
// own matching, so a case-insensitive disk gives the same answer as any other.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "site/plan.h"

namespace nimbrel::site {

// The position of byte `offset` of `bytes`, a page read as `charset`.
TextPosition positionOf(std::string_view bytes, std::size_t offset, const std::string& charset);

// Positions in one page asked for in increasing offsets, each counted on from the one
// before (an offset before the last starts again from the top). The page's bytes must
// outlive it.
class PositionCounter {
public:
    PositionCounter(std::string_view bytes, const std::string& charset);
    TextPosition at(std::size_t offset);

private:
    std::string_view bytes_;
    std::string charset_;
    TextPosition at_;
    std::size_t counted_ = 0;
};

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

// The findings of one page, kept small: a site may have a million of them, all held until
// the report is written. Each finding's texts lie one after the other in `texts`.
struct PageFindings {
    struct Found {
        FindingKind kind = FindingKind::Inexact;
        std::uint32_t written = 0;  // lengths in `texts`: the reference as written, then
        std::uint32_t exact = 0;    // (Inexact) its exact spelling, then (Broken) the target
        std::uint32_t target = 0;   // Inexact: an index into CheckReport::targets;
                                    // Broken: the target's length in `texts`
        TextPosition at;
    };
    std::vector<Found> found;
    std::string texts;
};

struct CheckReport {
    std::string root;                // the site's folder, absolute
    std::vector<std::string> pages;  // every page and style sheet read, in walk order
    std::size_t references = 0;      // local references checked
    std::vector<PageFindings> found;   // one a page, in the order of `pages`
    std::vector<std::string> targets;  // the entries that inexact references name
    std::size_t inexact = 0, broken = 0;
    std::vector<PlanProblem> problems;  // folders and pages that could not be read
    bool cancelled = false;             // stopped: the report is incomplete
    bool clean() const { return inexact + broken == 0 && problems.empty(); }

    std::size_t findings() const { return inexact + broken; }
    // Calls `each` with every finding of page `k`, in position order; each one is made
    // when it is handed over.
    void forEachFinding(std::size_t k, const std::function<void(const Finding&)>& each) const;
    // Every finding, in page order, then position order.
    void forEachFinding(const std::function<void(const Finding&)>& each) const;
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
