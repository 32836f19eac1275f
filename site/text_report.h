#pragma once
// The command line's texts of a site-mode run, for a person reading a terminal: broken
// references grouped by what they name, a quiet form that keeps only the problems, a
// check's findings, and the command that undoes a run. The window keeps its own lines
// (report.h). Pure functions.
#include <string>
#include <vector>

#include "site/apply.h"
#include "site/check.h"
#include "site/plan.h"

namespace nimbrel::site {

// 1451 -> "1,451".
std::string withThousands(std::size_t n);

// A missing target and the references that name it.
struct BrokenTarget {
    std::string target;     // relative to the site's folder, as first written
    std::string firstPage;  // the first page, in the plan's order, that names it
    std::size_t references = 0;
    std::size_t pages = 0;
};

// The plan's broken references grouped by what they name, in the order the plan first
// meets them, targets that differ only in case taken as one (the server the site was made
// for read them as one). The target is worked out from the page's folder (see
// referencedPath).
std::vector<BrokenTarget> brokenTargets(const Plan& plan);

// One line per missing target of brokenTargets():
//   broken  whatsnew/changelog.html: 1,451 references in 37 pages, first in index.html
std::vector<std::string> brokenTargetLines(const Plan& plan);

// The plan for the terminal: renames, rewrites and links to change (left out when
// `quiet`), clashes, broken targets, scripts to check, links left and failures; no line
// twice.
std::vector<std::string> planTextLines(const Plan& plan, bool quiet);

// The lines of the plan that need a person: clashes, broken targets, scripts to check,
// links left as they are, failures.
std::vector<std::string> planProblemTextLines(const Plan& plan);

// A finding of a check, as compilers write theirs:
//   Docs/Intro.html:1:23: ../INDEX.html names Index.HTML: write ../Index.HTML
//   Index.html:4:9: Missing.html names nothing in the site (Missing.html)
std::string findingText(const Finding& finding);

// The check's last line: "Checked 52 pages, 310 local references: 1 spelt other than the
// name they point at, 1 broken, 0 failures."
std::string checkSummary(const CheckReport& report);

// `path` as one word of a POSIX shell, quoted only where it needs to be.
std::string shellWord(const std::string& path);

// "To undo this run: nimbrel --undo /srv/www/site"
std::string undoHint(const std::string& folder);

// After an undo that left something as it was: "The run stays undoable: ... nimbrel
// --undo /srv/www/site again ...".
std::string retryHint(const std::string& folder);

}  // namespace nimbrel::site
