#pragma once
// The texts of a site-mode run: the plan as lines (the dry run, the preview's copy), the
// problems of a run, and the one-line summaries. Pure functions of the plan and result.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "site/apply.h"
#include "site/plan.h"

namespace nimbrel::site {

// A name or path as a line can show it: control characters (a newline in a name) as \xNN;
// every other byte as it is.
std::string printable(std::string_view text);

// "1 entry", "3 entries": a count with the word that goes with it.
std::string counted(std::size_t n, const char* one, const char* many);

// How site mode's texts write a count: "7,732" unless the program sets its own way (the
// window: its locale's), once, before it makes any text.
using NumberText = std::string (*)(std::size_t);
void setNumberText(NumberText text);
std::string numberText(std::size_t n);

// The plan, one line each, paths relative to the site's folder:
//   rename  Docs/Intro.HTML -> docs/intro.html
//   rewrite Index.html: 3 references
//   relink  Latest.HTML: Pages/Release-2.HTML -> pages/release-2.html
//   clash   Images, images: neither is renamed
//   broken  Index.html: Missing.html
//   script  js/App.js: Logo.GIF, Docs
//   link    Docs -> /usr/share/doc: its target lies outside the site; left as it is
//   problem Private: the folder could not be read: Permission denied
std::vector<std::string> planLines(const Plan& plan);

// The plan's first line where the site's volume is a network share or ignores case
// ("volume  on sftp://host: about 30 times slower than a local disk"); empty otherwise.
std::string volumeLine(const VolumeFacts& facts);

// Why a plan with pages that could not be read changed nothing, in a sentence.
std::string unreadText(const Plan& plan);
// After a run that skipped such pages: that they may now link old names. Empty: none.
std::string skippedUnreadLine(const Plan& plan);

// "Plan: 12 entries to rename, 5 pages to rewrite, 40 references to change, 1 clash,
// 2 broken references, 1 script to check, 0 failures." Links to change and links left
// are counted only where there are some ("..., 40 references to change, 2 links to
// change, 1 clash, ..., 1 script to check, 1 link left as found, 0 failures.").
std::string planSummary(const Plan& plan);

// Every problem of a run, one line each: the plan's clashes and problems, the run's
// failures, and the journal's trouble.
std::vector<std::string> runProblemLines(const Plan& plan, const ApplyResult& result);

// The failures of a run: the plan's problems, the run's failures, the journal's trouble.
std::size_t runFailures(const Plan& plan, const ApplyResult& result);

// "12 entries renamed, 5 pages rewritten, 40 references changed, 1 clash, 0 failures."
// `withLeftAlone`: with the plan's other counts too, as planSummary() has them
// ("..., 1 clash, 2 broken references, 1 script to check, 0 failures.").
std::string runSummary(const Plan& plan, const ApplyResult& result, bool withLeftAlone = false);

// What an undo put back: "3 entries renamed back, 1 page restored", and the links and
// files where there were some.
std::string undoneCounts(const journal::UndoResult& undo);

// A run's start as the undo question names it: "2026-12-16 06:16:25", local time.
std::string whenText(std::time_t when);

// Whether the run did everything: nothing clashed, nothing failed, not cancelled.
bool runComplete(const Plan& plan, const ApplyResult& result);

}  // namespace nimbrel::site
