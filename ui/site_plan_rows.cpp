#include "ui/site_plan_rows.h"

#include <algorithm>

#include "site/report.h"
#include "site/text_report.h"

namespace nimbrel {

namespace {

// How much of a long line is shown on each side of a reference, in bytes.
constexpr std::size_t kContextBytes = 80;

QString shown(const std::string& text) { return QString::fromStdString(site::printable(text)); }

QString joined(const std::vector<std::string>& names, const char* between)
{
    QString out;
    for (const std::string& name : names)
        out += (out.isEmpty() ? "" : between) + shown(name);
    return out;
}

QString countedText(std::size_t n, const char* one, const char* many)
{
    return QString::fromStdString(site::numberText(n)) + ' ' + (n == 1 ? one : many);
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Page bytes as a line of the view shows them: control characters as blanks, one for one.
QString lineText(std::string_view bytes)
{
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = ' ';
    return text;
}

}  // namespace

std::vector<PlanRow> planRows(const site::Plan& plan)
{
    std::vector<PlanRow> rows;
    rows.reserve(plan.renames.size() + plan.pages.size() + plan.clashes.size() +
                 plan.scripts.size() + plan.serverConfigs.size() + plan.problems.size());
    // Pages that could not be read first: they stop the run unless the user says otherwise.
    for (const site::PlanProblem& problem : plan.problems)
        if (problem.unread)
            rows.push_back({PlanTab::Problems, QStringLiteral("unread"), shown(problem.path),
                            shown(problem.reason) + " (what it links is unknown)", 0, false, -1});
    for (const site::PlannedRename& rename : plan.renames)
        rows.push_back({PlanTab::Renames, rename.folder ? QStringLiteral("folder") : QStringLiteral("rename"), shown(rename.from),
                        shown(rename.to), 0, false, -1});
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        const site::PageRewrite& page = plan.pages[i];
        rows.push_back({PlanTab::Pages, QStringLiteral("page"), shown(page.path),
                        countedText(page.references, "reference", "references"),
                        page.references, true, static_cast<int>(i)});
    }
    for (const site::Clash& clash : plan.clashes)
        rows.push_back({PlanTab::Problems, QStringLiteral("clash"), joined(clash.paths, ", "),
                        clash.paths.size() == 2 ? "one name when lowered: neither is renamed"
                                                : "one name when lowered: none is renamed",
                        clash.paths.size(),
                        false, -1});
    for (const site::BrokenTarget& target : site::brokenTargets(plan)) {
        QString detail = countedText(target.references, "reference", "references");
        detail += target.pages == 1
                      ? " in " + shown(target.firstPage)
                      : " in " + countedText(target.pages, "page", "pages") + ", first in " +
                            shown(target.firstPage);
        rows.push_back({PlanTab::Problems, QStringLiteral("broken"),
                        target.target.empty() ? QString(".") : shown(target.target), detail,
                        target.references, true, -1});
    }
    for (const site::ScriptWarning& script : plan.scripts)
        rows.push_back({PlanTab::Problems, QStringLiteral("script"),
                        shown(script.path) + (script.inlineScript ? " (inline <script>)" : ""),
                        "check by hand: " + joined(script.names, ", "), script.names.size(),
                        false, -1});
    for (const site::ServerConfigWarning& config : plan.serverConfigs)
        rows.push_back({PlanTab::Problems, QStringLiteral("server"), shown(config.path),
                        "server configuration names " + joined(config.names, ", ") +
                            " (check it by hand)",
                        config.names.size(), false, -1});
    for (const site::PlanProblem& problem : plan.problems)
        if (!problem.unread)
            rows.push_back({PlanTab::Problems, QStringLiteral("problem"), shown(problem.path), shown(problem.reason),
                        0, false, -1});
    return rows;
}

std::vector<ReferenceLine> referenceLines(const site::PageRewrite& page, std::string_view bytes)
{
    std::vector<ReferenceLine> lines;
    lines.reserve(page.edits.size());
    std::size_t line = 1;
    std::size_t counted = 0;  // bytes whose newlines are counted in `line`
    for (const site::Edit& edit : page.edits) {
        if (edit.offset > bytes.size())
            break;
        const std::size_t end = std::min(bytes.size(), edit.offset + edit.length);
        line += static_cast<std::size_t>(
            std::count(bytes.begin() + static_cast<std::ptrdiff_t>(counted),
                       bytes.begin() + static_cast<std::ptrdiff_t>(edit.offset), '\n'));
        counted = edit.offset;

        // The line around the reference, at most kContextBytes on each side, cut between
        // characters and without its indent.
        const std::size_t lineStart =
            edit.offset == 0 ? 0 : bytes.rfind('\n', edit.offset - 1) + 1;  // npos + 1 == 0
        const std::size_t lineEnd = std::min(bytes.find('\n', end), bytes.size());
        const bool cutHead = edit.offset - lineStart > kContextBytes;
        std::size_t from = cutHead ? edit.offset - kContextBytes : lineStart;
        while (from < edit.offset && isContinuation(bytes[from]))
            ++from;
        while (!cutHead && from < edit.offset && (bytes[from] == ' ' || bytes[from] == '\t'))
            ++from;
        std::size_t to = std::min(lineEnd, end + kContextBytes);
        while (to > end && to < bytes.size() && isContinuation(bytes[to]))
            --to;

        ReferenceLine out;
        out.line = line;
        out.before = lineText(bytes.substr(edit.offset, end - edit.offset));
        out.after = lineText(edit.text);
        QString head = lineText(bytes.substr(from, edit.offset - from));
        if (cutHead)
            head.prepend(QChar(0x2026));
        out.at = static_cast<int>(head.size());
        out.context = head + out.before + lineText(bytes.substr(end, to - end));
        if (to < lineEnd)
            out.context += QChar(0x2026);
        lines.push_back(std::move(out));
    }
    return lines;
}

std::vector<CheckRow> checkRows(const site::CheckReport& report)
{
    std::vector<CheckRow> rows;
    rows.reserve(report.findings() + report.problems.size());
    report.forEachFinding([&](const site::Finding& finding) {
        const bool inexact = finding.kind == site::FindingKind::Inexact;
        // A carrier beyond attributes and style sheets is named.
        const QString carrier = QString::fromStdString(site::carrierNote(finding.origin));
        rows.push_back({inexact ? "spelling" : "broken", shown(finding.page), finding.at.line,
                        shown(finding.written),
                        (inexact ? shown(finding.exact)
                                 : "names nothing (" +
                                       (finding.target.empty() ? QString(".")
                                                               : shown(finding.target)) +
                                       ")") +
                            carrier});
    });
    for (const site::PlanProblem& problem : report.problems)
        rows.push_back({"problem", shown(problem.path), 0, shown(problem.reason), {}});
    return rows;
}

QString checkSummary(const site::CheckReport& report)
{
    const std::size_t inexact = report.inexact;
    const std::size_t broken = report.broken;
    QString text = "Checked " + countedText(report.pages.size(), "page", "pages") + " and " +
                   countedText(report.references, "reference", "references") + ": " +
                   QString::fromStdString(site::numberText(inexact)) +
                   (inexact == 1 ? " names its entry" : " name their entry") +
                   " in another spelling, " +
                   QString::fromStdString(site::numberText(broken)) +
                   (broken == 1 ? " names" : " name") + " nothing";
    if (!report.problems.empty())
        text += ", " + countedText(report.problems.size(), "page or folder", "pages or folders") +
                (report.problems.size() == 1 ? " was" : " were") + " not read";
    return text + ". Nothing was changed.";
}

QList<int> changedRuns(const QString& text, const QString& other)
{
    QList<int> runs;
    if (text.size() == other.size()) {
        for (int i = 0; i < text.size();) {
            if (text[i] == other[i]) {
                ++i;
                continue;
            }
            const int start = i;
            while (i < text.size() && text[i] != other[i])
                ++i;
            runs << start << i - start;
        }
        return runs;
    }
    int head = 0;
    const int shortest = static_cast<int>(std::min(text.size(), other.size()));
    while (head < shortest && text[head] == other[head])
        ++head;
    int tail = 0;
    while (tail < shortest - head &&
           text[text.size() - 1 - tail] == other[other.size() - 1 - tail])
        ++tail;
    if (text.size() - head - tail > 0)
        runs << head << static_cast<int>(text.size()) - head - tail;
    return runs;
}

}  // namespace nimbrel
