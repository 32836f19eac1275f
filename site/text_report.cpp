#include "site/text_report.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/case_rules.h"
#include "site/report.h"

namespace nimbrel::site {

std::string withThousands(std::size_t n)
{
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::vector<BrokenTarget> brokenTargets(const Plan& plan)
{
    std::vector<BrokenTarget> targets;
    // Each target's pages, as the order in which the plan first names them: a page's
    // broken references come together, so a page is most often noted once a target.
    std::vector<std::vector<std::size_t>> pagesOf;
    std::unordered_map<std::string, std::size_t> byKey;
    std::unordered_map<std::string_view, std::size_t> pageNumbers;
    const std::string* page = nullptr;
    std::size_t pageNumber = 0;
    std::string folder;
    for (const BrokenReference& broken : plan.broken) {
        if (!page || broken.page != *page) {
            page = &broken.page;
            pageNumber = pageNumbers.try_emplace(broken.page, pageNumbers.size()).first->second;
            folder = folderOf(broken.page);
        }
        std::string target = referencedPath(folder, broken.reference);
        const auto [it, added] = byKey.try_emplace(LowerName(target), targets.size());
        if (added) {
            targets.push_back({std::move(target), broken.page, 0, 0});
            pagesOf.emplace_back();
        }
        ++targets[it->second].references;
        std::vector<std::size_t>& pages = pagesOf[it->second];
        if (pages.empty() || pages.back() != pageNumber)
            pages.push_back(pageNumber);
    }
    for (std::size_t k = 0; k < targets.size(); ++k) {
        std::vector<std::size_t>& pages = pagesOf[k];
        std::sort(pages.begin(), pages.end());
        targets[k].pages = static_cast<std::size_t>(
            std::unique(pages.begin(), pages.end()) - pages.begin());
    }
    return targets;
}

std::vector<std::string> brokenTargetLines(const Plan& plan)
{
    const std::vector<BrokenTarget> targets = brokenTargets(plan);
    std::vector<std::string> lines;
    for (const BrokenTarget& target : targets) {
        std::string line = "broken  " + printable(target.target.empty() ? "." : target.target) +
                           ": " + withThousands(target.references) +
                           (target.references == 1 ? " reference" : " references");
        if (target.pages == 1)
            line += (target.references == 1 ? ", in " : " in ") + printable(target.firstPage);
        else
            line += " in " + withThousands(target.pages) + " pages, first in " +
                    printable(target.firstPage);
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

bool startsWith(const std::string& line, const char* prefix)
{
    return line.rfind(prefix, 0) == 0;
}

// The problem lines of the plan's lines (made once: a plan can have a million of them):
// clashes first, the broken references grouped by target, then scripts, links left as
// found and failures.
void addProblemLines(const Plan& plan, const std::vector<std::string>& all,
                     std::vector<std::string>& lines)
{
    for (const std::string& line : all)
        if (startsWith(line, "clash   "))
            lines.push_back(line);
    for (std::string& line : brokenTargetLines(plan))
        lines.push_back(std::move(line));
    for (const std::string& line : all)
        if (startsWith(line, "script  "))
            lines.push_back(line + " (check this script by hand)");
        else if (startsWith(line, "link    ") || startsWith(line, "problem ") ||
                 startsWith(line, "server  "))
            lines.push_back(line);
}

}  // namespace

namespace {

// "a, b, c and 4 more"
std::string firstFew(const std::vector<std::string>& items, std::size_t few, const char* between)
{
    std::string out;
    for (std::size_t k = 0; k < items.size() && k < few; ++k)
        out += (k ? between : "") + items[k];
    if (items.size() > few)
        out += " and " + withThousands(items.size() - few) + " more";
    return out;
}

std::string countedWith(std::size_t n, const char* one, const char* many)
{
    return withThousands(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace

std::vector<std::string> groupedProblemLines(const Plan& plan, std::size_t few)
{
    std::vector<std::string> lines;
    if (!plan.clashes.empty()) {
        std::vector<std::string> items;
        for (const Clash& clash : plan.clashes) {
            std::string names;
            for (const std::string& path : clash.paths)
                names += (names.empty() ? "" : ", ") + printable(path);
            items.push_back(names);
        }
        lines.push_back("clash   " + countedWith(plan.clashes.size(), "clash", "clashes") +
                        " (nothing renamed there): " + firstFew(items, few, "; "));
    }
    const std::vector<BrokenTarget> targets = brokenTargets(plan);
    if (!targets.empty()) {
        std::vector<std::string> items;
        for (std::size_t k = 0; k < targets.size() && k < few; ++k)
            items.push_back(printable(targets[k].target.empty() ? "." : targets[k].target) +
                            " (" + withThousands(targets[k].references) + ")");
        items.resize(targets.size());
        lines.push_back("broken  " + countedWith(targets.size(), "missing target", "missing targets") +
                        ", " + countedWith(plan.broken.size(), "reference", "references") + ": " +
                        firstFew(items, few, ", "));
    }
    if (!plan.scripts.empty()) {
        std::vector<std::string> items;
        for (const ScriptWarning& script : plan.scripts)
            items.push_back(printable(script.path));
        lines.push_back("script  " +
                        countedWith(plan.scripts.size(), "script", "scripts") +
                        " to check by hand: " + firstFew(items, few, ", "));
    }
    if (!plan.leftLinks.empty()) {
        std::vector<std::string> items;
        for (const LeftLink& link : plan.leftLinks)
            items.push_back(printable(link.path));
        lines.push_back("link    " +
                        countedWith(plan.leftLinks.size(), "link left as it is", "links left as they are") +
                        ": " + firstFew(items, few, ", "));
    }
    if (!plan.problems.empty()) {
        std::vector<std::string> items;
        for (const PlanProblem& problem : plan.problems)
            items.push_back(printable(problem.path.empty() ? "." : problem.path) + " (" +
                            problem.reason + ")");
        lines.push_back("problem " + countedWith(plan.problems.size(), "failure", "failures") +
                        ": " + firstFew(items, few, ", "));
    }
    return lines;
}

std::vector<std::string> planProblemTextLines(const Plan& plan)
{
    std::vector<std::string> lines;
    addProblemLines(plan, planLines(plan), lines);
    return lines;
}

std::vector<std::string> planTextLines(const Plan& plan, bool quiet)
{
    const std::vector<std::string> all = planLines(plan);
    std::vector<std::string> lines;
    for (const std::string& line : all)
        if (startsWith(line, "volume  "))
            lines.push_back(line);
    if (!quiet)
        for (const std::string& line : all)
            if (startsWith(line, "rename  ") || startsWith(line, "rewrite ") ||
                startsWith(line, "relink  "))
                lines.push_back(line);
    addProblemLines(plan, all, lines);
    std::unordered_set<std::string> seen;
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& line) { return !seen.insert(line).second; }),
                lines.end());
    return lines;
}

std::string findingText(const Finding& finding)
{
    const std::string at = printable(finding.page) + ':' + std::to_string(finding.at.line) + ':' +
                           std::to_string(finding.at.column) + ": ";
    // A carrier beyond attributes and style sheets is named: "(in a script)".
    const std::string carrier = carrierNote(finding.origin);
    if (finding.kind == FindingKind::Inexact)
        return at + printable(finding.written) + " names " + printable(finding.target) +
               ": write " + printable(finding.exact) + carrier;
    return at + printable(finding.written) + " names nothing in the site (" +
           printable(finding.target.empty() ? "." : finding.target) + ")" + carrier;
}

std::string checkSummary(const CheckReport& report)
{
    return "Checked " + counted(report.pages.size(), "page", "pages") + ", " +
           counted(report.references, "local reference", "local references") + ": " +
           std::to_string(report.inexact) + " spelt other than the name they point at, " +
           std::to_string(report.broken) + " broken, " +
           counted(report.problems.size(), "failure", "failures") + ".";
}

std::string shellWord(const std::string& path)
{
    const bool plain = !path.empty() &&
                       std::all_of(path.begin(), path.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' ||
                                  c == '-' || c == '+' || c == ',' || c == ':' || c == '@';
                       });
    if (plain && path[0] != '-')
        return path;
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string undoHint(const std::string& folder)
{
    return "To undo this run: nimbrel --undo " + printable(shellWord(folder));
}

std::string retryHint(const std::string& folder)
{
    return "The run stays undoable: once the problems above are dealt with, nimbrel --undo " +
           printable(shellWord(folder)) +
           " again retries what is left (what is back already is skipped).";
}

}  // namespace nimbrel::site
