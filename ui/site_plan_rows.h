#pragma once
// What the preview shows of a plan, as rows of a table and the changed references of a
// page, and what Check Site shows of a check, made without widgets (the rows of a large
// site are made in the worker). Pure functions of the plan, a page's bytes, the check.
#include <QList>
#include <QString>
#include <string_view>
#include <vector>

#include "site/check.h"
#include "site/plan.h"

namespace nimbrel {

enum class PlanTab { Renames, Pages, Problems };
constexpr int kPlanTabs = 3;

struct PlanRow {
    PlanTab tab = PlanTab::Renames;
    QString kind;    // "rename", "folder", "page", "clash", "broken", "script", "problem"
    QString path;    // what the filter looks at
    QString detail;  // the new path, the count in words, the names or the reason
    qulonglong count = 0;  // sorts the detail column where it is a count
    bool counted = false;
    int page = -1;  // a page row: its index in the plan's pages
};

// The plan's rows: its renames, its page rewrites, then its problems: clashes, broken
// references one row per target (with how many name it), scripts to check, and what
// could not be read or written.
std::vector<PlanRow> planRows(const site::Plan& plan);

// One changed reference of a page.
struct ReferenceLine {
    std::size_t line = 1;  // from 1
    QString before;        // the bytes that change, as the page has them now
    QString after;         // what they become
    QString context;       // the reference's line, cut around it where it is long
    int at = 0;            // where `before` starts in `context`
};

// The changed references of `page`, read from `bytes` (the page as the plan read it), in
// page order. Text that is not UTF-8 is shown with U+FFFD in place of the bytes that are
// not; tabs and other control characters as blanks.
std::vector<ReferenceLine> referenceLines(const site::PageRewrite& page, std::string_view bytes);

// A finding of a check, or a page or folder it could not read.
struct CheckRow {
    QString kind;   // "spelling", "broken", "problem"
    QString page;   // the page, or what could not be read
    std::size_t line = 0;  // 0 for a problem
    QString written;  // the reference as the page writes it, or the problem's reason
    QString exact;    // the reference as the entries are spelt, or what names nothing
};

// The findings in page order, then the problems.
std::vector<CheckRow> checkRows(const site::CheckReport& report);

// "Checked 3 pages and 7 references: 2 name their entry in another spelling, 1 names
// nothing, nothing could not be read. Nothing was changed."
QString checkSummary(const site::CheckReport& report);

// The characters of `text` that differ from `other`, as start and length pairs: letter by
// letter when both are as long (a change of case), else the part between what they share
// at the start and at the end.
QList<int> changedRuns(const QString& text, const QString& other);

}  // namespace nimbrel
