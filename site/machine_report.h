#pragma once
// Reports for programs: JSON (one document with typed entries and a summary), JUnit XML
// (testsuites / testsuite / testcase / failure, as CI services read it) and GitHub Actions
// workflow commands (one a finding, shown on the lines of a pull request), for a check, a
// dry run and a run. Text that is not valid UTF-8 is written with U+FFFD in place of the
// bytes that are not; control characters are escaped.
#include <iosfwd>
#include <string>
#include <vector>

#include "site/apply.h"
#include "site/check.h"
#include "site/plan.h"

namespace nimbrel::site {

// One reference a rewrite changes: where it is, its text before and after.
struct ReferenceChange {
    TextPosition at;
    std::string before;
    std::string after;
};

struct PageChanges {
    std::string page;  // relative to the site's folder, as it is before the run
    std::vector<ReferenceChange> references;
};

// The references each page rewrite of `plan` changes, read from the bytes the plan kept or
// from the page itself: call it before the plan is applied.
std::vector<PageChanges> referenceChanges(const Plan& plan);

// The plan (`result` null: a dry run) or the run as JSON. `undoCommand`, when not empty, is
// the command that undoes the run.
std::string planJson(const Plan& plan, const std::vector<PageChanges>& changes,
                     const ApplyResult* result, const std::string& undoCommand);

// The plan or the run as JUnit XML: one test case per page or link the plan names, a
// failure per broken reference, per clash and per failure; a link left as it is is a
// skipped case.
std::string planJunit(const Plan& plan, const ApplyResult* result);

// The check as JSON, written to `out` a finding at a time.
void writeCheckJson(std::ostream& out, const CheckReport& report);

// One test case per page read, a failure per reference that is inexact or broken, an
// error per page or folder that could not be read.
void writeCheckJunit(std::ostream& out, const CheckReport& report);

// The check as GitHub Actions workflow commands, one a finding:
//   ::error file=public/Index.html,line=3,col=12,title=...::public/Index.html:3:12: ...
// A page's file is `folder` (the site's folder as the user named it) joined with its path.
// Findings of a kind that fails the check (`inexactFails`, `brokenFails`) are errors, the
// others warnings; a page or folder that could not be read is an error.
void writeCheckGithub(std::ostream& out, const CheckReport& report, const std::string& folder,
                      bool inexactFails, bool brokenFails);

// The plan (`result` null: a dry run) or the run as workflow commands: a broken reference
// is a warning, a clash, a failure and a page that could not be read are errors, a script
// to check by hand is a notice.
std::string planGithub(const Plan& plan, const ApplyResult* result, const std::string& folder);

}  // namespace nimbrel::site
