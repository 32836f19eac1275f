#pragma once
// Reports for programs: JSON (one document with typed entries and a summary) and JUnit XML
// (testsuites / testsuite / testcase / failure, as CI services read it), for a check, a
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

}  // namespace nimbrel::site
