#include "site/report.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "site/text_report.h"

namespace nimbrel::site {

namespace {

std::atomic<NumberText> numberTextOfProgram{nullptr};

}  // namespace

void setNumberText(NumberText text) { numberTextOfProgram = text; }

std::string numberText(std::size_t n)
{
    const NumberText text = numberTextOfProgram;
    return text ? text(n) : withThousands(n);
}

std::string counted(std::size_t n, const char* one, const char* many)
{
    return numberText(n) + ' ' + (n == 1 ? one : many);
}

namespace {

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty())
            text += ", ";
        text += printable(item);
    }
    return text;
}

std::string clashLine(const Clash& clash)
{
    return "clash   " + joined(clash.paths) +
           (clash.paths.size() == 2 ? ": neither is renamed" : ": none of them is renamed");
}

std::string problemLine(const std::string& path, const std::string& reason)
{
    return "problem " + (path.empty() ? std::string(".") : printable(path)) + ": " + reason;
}

std::string leftLinkLine(const LeftLink& link)
{
    return "link    " + printable(link.path) +
           (link.target.empty() ? std::string() : " -> " + printable(link.target)) + ": " +
           link.reason + "; left as it is";
}

// ", 2 links to change" and the like: said only where there are links, so that a site
// without any reads as before.
std::string linkCount(std::size_t n, const char* what)
{
    return n == 0 ? std::string() : ", " + counted(n, "link", "links") + what;
}

}  // namespace

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string volumeLine(const VolumeFacts& facts)
{
    std::string what;
    if (!facts.share.empty())
        what = "on " + printable(facts.share) + ": " +
               (facts.timesSlower > 0
                    ? "about " + std::to_string(facts.timesSlower) +
                          " times slower than a local disk"
                    : std::string("a network share, slower than a local disk"));
    if (facts.ignoresCase)
        what += std::string(what.empty() ? "this volume" : "; it") +
                " ignores case, so every change of a name is checked";
    return what.empty() ? std::string() : "volume  " + what;
}

std::vector<std::string> planLines(const Plan& plan)
{
    std::vector<std::string> lines;
    if (std::string volume = volumeLine(plan.volume); !volume.empty())
        lines.push_back(std::move(volume));
    for (const PlannedRename& rename : plan.renames)
        lines.push_back("rename  " + printable(rename.from) + " -> " + printable(rename.to));
    for (const PageRewrite& page : plan.pages)
        lines.push_back("rewrite " + printable(page.path) + ": " +
                        counted(page.references, "reference", "references"));
    for (const LinkRewrite& link : plan.links)
        lines.push_back("relink  " + printable(link.path) + ": " + printable(link.target) +
                        " -> " + printable(link.newTarget));
    for (const Clash& clash : plan.clashes)
        lines.push_back(clashLine(clash));
    for (const BrokenReference& broken : plan.broken)
        lines.push_back("broken  " + printable(broken.page) + ": " + printable(broken.reference));
    for (const ScriptWarning& script : plan.scripts) {
        // Each literal with its line, where known.
        std::vector<std::string> literals;
        for (std::size_t k = 0; k < script.names.size(); ++k)
            literals.push_back(k < script.lines.size() && script.lines[k] > 0
                                   ? script.names[k] + " (line " + std::to_string(script.lines[k]) + ")"
                                   : script.names[k]);
        lines.push_back("script  " + printable(script.path) +
                        (script.inlineScript ? " (inline <script>): " : ": ") + joined(literals));
    }
    for (const ServerConfigWarning& config : plan.serverConfigs) {
        std::vector<std::string> names;
        for (std::size_t k = 0; k < config.names.size(); ++k)
            names.push_back(config.names[k] + " (line " + std::to_string(config.lines[k]) + ")");
        lines.push_back("server  " + printable(config.path) + ": server configuration names " +
                        joined(names) + " (check it by hand)");
    }
    for (const LeftLink& link : plan.leftLinks)
        lines.push_back(leftLinkLine(link));
    for (const PlanProblem& problem : plan.problems)
        lines.push_back(problemLine(problem.path, problem.reason));
    return lines;
}

std::string planSummary(const Plan& plan)
{
    return "Plan: " + counted(plan.renames.size(), "entry", "entries") + " to rename, " +
           counted(plan.pages.size(), "page", "pages") + " to rewrite, " +
           counted(plan.referencesChanged(), "reference", "references") + " to change" +
           linkCount(plan.links.size(), " to change") + ", " +
           counted(plan.clashes.size(), "clash", "clashes") + ", " +
           counted(plan.broken.size(), "broken reference", "broken references") + ", " +
           counted(plan.scripts.size(), "script", "scripts") + " to check" +
           linkCount(plan.leftLinks.size(), " left as found") + ", " +
           counted(plan.problems.size(), "failure", "failures") + ".";
}

std::string unreadText(const Plan& plan)
{
    const std::vector<PlanProblem> unread = plan.unreadPages();
    std::string names;
    for (std::size_t k = 0; k < unread.size() && k < 3; ++k)
        names += (k ? ", " : "") + printable(unread[k].path.empty() ? "." : unread[k].path);
    if (unread.size() > 3)
        names += " and " + std::to_string(unread.size() - 3) + " more";
    return "nothing was changed: " +
           counted(unread.size(), "page or folder", "pages or folders") +
           (unread.size() == 1 ? " was" : " were") + " not read (" + names +
           "), so what they link is unknown, and renaming would leave them linking old names. "
           "Make them readable and run again, or add --skip-unreadable to change the rest anyway";
}

std::string skippedUnreadLine(const Plan& plan)
{
    const std::size_t count = plan.unreadPages().size();
    return count == 0 ? std::string()
                      : counted(count, "page or folder", "pages or folders") +
                            (count == 1 ? " that was" : " that were") +
                            " not read may now link old names: check " +
                            (count == 1 ? "it" : "them") + " once readable (nimbrel --check)";
}

std::vector<std::string> runProblemLines(const Plan& plan, const ApplyResult& result)
{
    std::vector<std::string> lines;
    for (const Clash& clash : plan.clashes)
        lines.push_back(clashLine(clash));
    for (const PlanProblem& problem : plan.problems)
        lines.push_back(problemLine(problem.path, problem.reason));
    for (const ApplyFailure& failure : result.failures)
        lines.push_back(problemLine(failure.path, failure.reason));
    for (const ApplyFailure& page : result.notKept)
        lines.push_back(problemLine(page.path, page.reason));
    if (!result.journalProblem.empty())
        lines.push_back(
            "problem the journal could not be written, so the run stopped before its next "
            "change: " + result.journalProblem);
    if (result.stoppedByUnread)
        lines.push_back("problem " + unreadText(plan));
    if (result.cancelled)
        lines.push_back("problem the run was cancelled");
    for (const std::string& line : result.undo.problems)
        lines.push_back("problem undoing the cancelled run: " + line);
    return lines;
}

std::size_t runFailures(const Plan& plan, const ApplyResult& result)
{
    return plan.problems.size() + result.failures.size() + result.notKept.size() +
           (result.stoppedByUnread ? 1 : 0) +
           (result.journalProblem.empty() ? 0 : 1) + result.undo.problems.size();
}

std::string runSummary(const Plan& plan, const ApplyResult& result, bool withLeftAlone)
{
    const std::size_t failures = runFailures(plan, result);
    return counted(result.renamed, "entry", "entries") + " renamed, " +
           counted(result.pagesRewritten, "page", "pages") + " rewritten, " +
           counted(result.referencesChanged, "reference", "references") + " changed" +
           linkCount(result.linksRewritten, " changed") + ", " +
           counted(plan.clashes.size(), "clash", "clashes") + ", " +
           (withLeftAlone
                ? counted(plan.broken.size(), "broken reference", "broken references") + ", " +
                      counted(plan.scripts.size(), "script", "scripts") + " to check" +
                      linkCount(plan.leftLinks.size(), " left as found") + ", "
                : std::string()) +
           counted(failures, "failure", "failures") + ".";
}

bool runComplete(const Plan& plan, const ApplyResult& result)
{
    return plan.clashes.empty() && plan.problems.empty() && result.failures.empty() &&
           result.notKept.empty() && result.journalProblem.empty() && !result.cancelled;
}

std::string undoneCounts(const journal::UndoResult& undo)
{
    std::string text = counted(undo.renamesReverted, "entry", "entries") + " renamed back, " +
                       counted(undo.pagesRestored, "page", "pages") + " restored";
    if (undo.linksRestored)
        text += ", " + counted(undo.linksRestored, "link", "links") + " restored";
    if (undo.filesRemoved)
        text += ", " + counted(undo.filesRemoved, "file", "files") + " removed";
    return text;
}

std::string whenText(std::time_t when)
{
    char text[64] = "";
    std::tm local {};
    if (localtime_r(&when, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace nimbrel::site
