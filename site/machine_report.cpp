#include "site/machine_report.h"

#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <unordered_set>

#include "site/page_io.h"
#include "site/report.h"
#include "site/text_report.h"

namespace nimbrel::site {

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0.
std::size_t utf8Length(std::string_view s, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
    const unsigned char second = at(i + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// `text` with every byte that is not part of valid UTF-8 as U+FFFD, and each ASCII
// character passed through `ascii`, which appends it as the format wants it.
template <typename Ascii>
std::string encoded(std::string_view text, Ascii ascii)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else if (length == 1) {
            ascii(text[i], out);
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

std::string json(std::string_view text)
{
    return '"' + encoded(text, [](char c, std::string& out) {
               if (c == '"' || c == '\\') {
                   out += '\\';
                   out += c;
               } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                   char escaped[8];
                   std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                   out += escaped;
               } else {
                   out += c;
               }
           }) + '"';
}

std::string xml(std::string_view text)
{
    return encoded(text, [](char c, std::string& out) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default:
            // XML 1.0 has no other control characters: they are shown as \xNN.
            out += static_cast<unsigned char>(c) < 0x20 ? printable(std::string(1, c))
                                                        : std::string(1, c);
        }
    });
}

std::string number(std::size_t n) { return std::to_string(n); }

std::string position(const TextPosition& at)
{
    return "\"line\": " + number(at.line) + ", \"column\": " + number(at.column);
}

// A JSON array written an item at a time, each item already a JSON value, one a line.
class JsonArray {
public:
    JsonArray(std::ostream& out, const char* indent) : out_(out), indent_(indent) {}
    void add(const std::string& item)
    {
        out_ << (items_++ ? ",\n" : "[\n") << indent_ << "  " << item;
    }
    void close()
    {
        if (items_)
            out_ << '\n' << indent_ << ']';
        else
            out_ << "[]";
    }

private:
    std::ostream& out_;
    const char* indent_;
    std::size_t items_ = 0;
};

std::string array(const std::vector<std::string>& items, const char* indent)
{
    std::ostringstream out;
    JsonArray array(out, indent);
    for (const std::string& item : items)
        array.add(item);
    array.close();
    return out.str();
}

std::string stringArray(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + json(items[i]);
    return out + "]";
}

std::string numberArray(const std::vector<std::size_t>& numbers)
{
    std::string out = "[";
    for (std::size_t k = 0; k < numbers.size(); ++k)
        out += (k ? ", " : "") + std::to_string(numbers[k]);
    return out + "]";
}

std::string failureEntry(const std::string& path, const std::string& reason)
{
    return "{\"type\": \"failure\", \"path\": " + json(path) + ", \"reason\": " + json(reason) +
           "}";
}

struct Failure {
    std::string type;
    std::string message;  // a short summary, one line
    std::string detail;   // the whole finding, with its page, line and column
};

struct Case {
    std::vector<Failure> failures;
    std::vector<std::string> errors;
    std::string skipped;  // why the case was left alone; empty: it was not
    std::size_t line = 0;  // where its first finding is; 0: none
    void add(Failure failure, std::size_t at)
    {
        if (line == 0)
            line = at;
        failures.push_back(std::move(failure));
    }
};

std::string brokenMessage(const std::string& reference)
{
    return "Broken reference: " + printable(reference) + " names nothing in the site";
}

std::string brokenText(const std::string& page, const TextPosition& at,
                       const std::string& reference, const std::string& target)
{
    Finding finding;
    finding.kind = FindingKind::Broken;
    finding.page = page;
    finding.at = at;
    finding.written = reference;
    finding.target = target;
    return findingText(finding);
}

// A finding in a line: what is wrong, without where.
std::string findingMessage(const Finding& finding)
{
    const std::string carrier = carrierNote(finding.origin);
    if (finding.kind == FindingKind::Broken)
        return brokenMessage(finding.written) + carrier;
    return "Spelt other than its entry: write " + printable(finding.exact) + carrier;
}

// The start of a JUnit report of `tests` cases; the cases follow, then kJunitEnd.
std::string junitHead(const std::string& suite, std::size_t tests, std::size_t failures,
                      std::size_t errors, std::size_t skipped)
{
    const std::string counts = " tests=\"" + number(tests) + "\" failures=\"" +
                               number(failures) + "\" errors=\"" + number(errors) + "\"" +
                               (skipped ? " skipped=\"" + number(skipped) + "\"" : "");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"nimbrel\"" +
           counts + ">\n  <testsuite name=\"" + xml(suite) + "\"" + counts + ">\n";
}

constexpr const char* kJunitEnd = "  </testsuite>\n</testsuites>\n";

std::string junitCase(const std::string& name, const Case& c)
{
    std::string out = "    <testcase classname=\"nimbrel\" name=\"" + xml(name) + "\" file=\"" +
                      xml(name) + "\"" +
                      (c.line ? " line=\"" + number(c.line) + "\"" : std::string());
    if (c.failures.empty() && c.errors.empty() && c.skipped.empty())
        return out + "/>\n";
    out += ">\n";
    if (!c.skipped.empty())
        out += "      <skipped message=\"" + xml(c.skipped) + "\"/>\n";
    for (const Failure& failure : c.failures)
        out += "      <failure type=\"" + failure.type + "\" message=\"" + xml(failure.message) +
               "\">" + xml(failure.detail) + "</failure>\n";
    for (const std::string& text : c.errors)
        out += "      <error type=\"failure\" message=\"" + xml(text) + "\">" + xml(text) +
               "</error>\n";
    return out + "    </testcase>\n";
}

std::string junit(const std::string& suite, const std::vector<std::pair<std::string, Case>>& cases)
{
    std::size_t failures = 0, errors = 0, skipped = 0;
    for (const auto& [name, c] : cases) {
        failures += c.failures.size();
        errors += c.errors.size();
        skipped += c.skipped.empty() ? 0 : 1;
    }
    std::string out = junitHead(suite, cases.size(), failures, errors, skipped);
    for (const auto& [name, c] : cases)
        out += junitCase(name, c);
    return out + kJunitEnd;
}

// The test case for `name`, made when first asked for, in the order first asked for.
Case& caseFor(std::vector<std::pair<std::string, Case>>& cases, std::map<std::string, std::size_t>& index,
              const std::string& name)
{
    const auto [it, added] = index.emplace(name, cases.size());
    if (added)
        cases.emplace_back(name, Case{});
    return cases[it->second].second;
}

// A workflow command's message: '%', CR and LF escaped as the runner reads them back.
std::string githubData(std::string_view text)
{
    std::string out;
    for (char c : encoded(text, [](char c, std::string& out) { out += c; })) {
        switch (c) {
        case '%': out += "%25"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    return out;
}

// A workflow command's property value: ':' and ',' escaped too.
std::string githubProperty(std::string_view text)
{
    std::string out;
    for (char c : githubData(text)) {
        if (c == ':')
            out += "%3A";
        else if (c == ',')
            out += "%2C";
        else
            out += c;
    }
    return out;
}

std::string joinedPath(const std::string& folder, const std::string& path)
{
    if (folder.empty() || folder == ".")
        return path.empty() ? "." : path;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (path.empty())
        return base;
    return base == "/" ? "/" + path : base + '/' + path;
}

// "::LEVEL file=F[,line=L,col=C],title=T::MESSAGE"
std::string githubCommand(const char* level, const std::string& file, const TextPosition* at,
                          const std::string& title, const std::string& message)
{
    std::string out = std::string("::") + level + " file=" + githubProperty(file);
    if (at)
        out += ",line=" + number(at->line) + ",col=" + number(at->column);
    return out + ",title=" + githubProperty(title) + "::" + githubData(message) + '\n';
}

}  // namespace

std::vector<PageChanges> referenceChanges(const Plan& plan)
{
    std::vector<PageChanges> all;
    for (const PageRewrite& page : plan.pages) {
        PageChanges changes{page.path, {}};
        std::string read;
        const std::string* bytes = page.original.get();
        if (!bytes) {
            PageStamp stamp;
            readPage(plan.root + '/' + page.path, read, stamp);
            bytes = &read;
        }
        // Edits come in page order: each position is counted on from the one before.
        PositionCounter positions(*bytes, "UTF-8");
        for (const Edit& edit : page.edits) {
            ReferenceChange change;
            change.at = positions.at(edit.offset);
            if (edit.offset + edit.length <= bytes->size())
                change.before = bytes->substr(edit.offset, edit.length);
            change.after = edit.text;
            changes.references.push_back(std::move(change));
        }
        all.push_back(std::move(changes));
    }
    return all;
}

std::string planJson(const Plan& plan, const std::vector<PageChanges>& changes,
                     const ApplyResult* result, const std::string& undoCommand)
{
    std::vector<std::string> entries;
    for (const PlannedRename& rename : plan.renames)
        entries.push_back("{\"type\": \"rename\", \"from\": " + json(rename.from) + ", \"to\": " +
                          json(rename.to) + ", \"folder\": " + (rename.folder ? "true" : "false") +
                          "}");
    for (const PageChanges& page : changes) {
        std::vector<std::string> references;
        for (const ReferenceChange& change : page.references)
            references.push_back("{" + position(change.at) + ", \"old\": " + json(change.before) +
                                 ", \"new\": " + json(change.after) + "}");
        entries.push_back("{\"type\": \"rewrite\", \"page\": " + json(page.page) +
                          ", \"references\": " + array(references, "    ") + "}");
    }
    for (const LinkRewrite& link : plan.links)
        entries.push_back("{\"type\": \"relink\", \"path\": " + json(link.path) +
                          ", \"target\": " + json(link.target) + ", \"newTarget\": " +
                          json(link.newTarget) + "}");
    for (const Clash& clash : plan.clashes)
        entries.push_back("{\"type\": \"clash\", \"paths\": " + stringArray(clash.paths) + "}");
    for (const BrokenReference& broken : plan.broken)
        entries.push_back("{\"type\": \"broken\", \"page\": " + json(broken.page) + ", " +
                          position(broken.at) + ", \"reference\": " + json(broken.reference) +
                          ", \"target\": " +
                          json(referencedPath(folderOf(broken.page), broken.reference)) + "}");
    for (const ScriptWarning& script : plan.scripts)
        entries.push_back("{\"type\": \"script\", \"path\": " + json(script.path) +
                          ", \"inline\": " + (script.inlineScript ? "true" : "false") +
                          ", \"names\": " + stringArray(script.names) +
                          ", \"lines\": " + numberArray(script.lines) + "}");
    for (const ServerConfigWarning& config : plan.serverConfigs)
        entries.push_back("{\"type\": \"server-config\", \"path\": " + json(config.path) +
                          ", \"names\": " + stringArray(config.names) +
                          ", \"lines\": " + numberArray(config.lines) + "}");
    for (const LeftLink& link : plan.leftLinks)
        entries.push_back("{\"type\": \"link\", \"path\": " + json(link.path) +
                          ", \"target\": " + json(link.target) + ", \"reason\": " +
                          json(link.reason) + "}");
    for (const PlanProblem& problem : plan.problems)
        entries.push_back(failureEntry(problem.path, problem.reason));
    if (result) {
        for (const ApplyFailure& failure : result->failures)
            entries.push_back(failureEntry(failure.path, failure.reason));
        for (const ApplyFailure& page : result->notKept)
            entries.push_back(failureEntry(page.path, page.reason));
        if (result->stoppedByUnread)
            entries.push_back(failureEntry("", unreadText(plan)));
        if (!result->journalProblem.empty())
            entries.push_back(failureEntry("", "the journal could not be written: " +
                                                   result->journalProblem));
    }
    std::string summary = "{\"renames\": " + number(plan.renames.size()) +
                          ", \"pages\": " + number(plan.pages.size()) +
                          ", \"references\": " + number(plan.referencesChanged()) +
                          ", \"clashes\": " + number(plan.clashes.size()) +
                          ", \"broken\": " + number(plan.broken.size()) +
                          ", \"scripts\": " + number(plan.scripts.size()) +
                          ", \"links\": " + number(plan.links.size()) +
                          ", \"linksLeft\": " + number(plan.leftLinks.size());
    if (result)
        summary += ", \"renamed\": " + number(result->renamed) +
                   ", \"pagesRewritten\": " + number(result->pagesRewritten) +
                   ", \"referencesChanged\": " + number(result->referencesChanged) +
                   ", \"linksChanged\": " + number(result->linksRewritten) +
                   ", \"failures\": " + number(runFailures(plan, *result)) +
                   ", \"complete\": " + (runComplete(plan, *result) ? "true" : "false");
    else
        summary += ", \"failures\": " + number(plan.problems.size());
    summary += "}";
    return "{\n  \"command\": " + json(result ? "site" : "dry-run") +
           ",\n  \"folder\": " + json(plan.root) + ",\n  \"entries\": " + array(entries, "  ") +
           ",\n  \"summary\": " + summary +
           (undoCommand.empty() ? "" : ",\n  \"undo\": " + json(undoCommand)) + "\n}\n";
}

std::string planJunit(const Plan& plan, const ApplyResult* result)
{
    std::vector<std::pair<std::string, Case>> cases;
    std::map<std::string, std::size_t> index;
    for (const PageRewrite& page : plan.pages)
        caseFor(cases, index, page.path);
    for (const Clash& clash : plan.clashes) {
        const std::string text = clash.paths.size() == 2 ? "neither is renamed" : "none of them is renamed";
        std::string names;
        for (const std::string& path : clash.paths)
            names += (names.empty() ? "" : ", ") + printable(path);
        for (const std::string& path : clash.paths)
            caseFor(cases, index, path)
                .add({"clash", "Names that become one: " + text,
                      names + ": their names become one when lowered; " + text + "."},
                     0);
    }
    for (const BrokenReference& broken : plan.broken)
        caseFor(cases, index, broken.page)
            .add({"broken", brokenMessage(broken.reference),
                  brokenText(broken.page, broken.at, broken.reference,
                             referencedPath(folderOf(broken.page), broken.reference))},
                 broken.at.line);
    for (const ScriptWarning& script : plan.scripts)
        caseFor(cases, index, script.path);
    for (const LinkRewrite& link : plan.links)
        caseFor(cases, index, link.path);
    // A link left as it is, not a failure: the run did not make it any worse.
    for (const LeftLink& link : plan.leftLinks)
        caseFor(cases, index, link.path).skipped = link.reason;
    for (const PlanProblem& problem : plan.problems)
        caseFor(cases, index, problem.path.empty() ? "." : problem.path).errors.push_back(problem.reason);
    if (result)
        for (const ApplyFailure& failure : result->failures)
            caseFor(cases, index, failure.path.empty() ? "." : failure.path).errors.push_back(failure.reason);
    return junit((result ? "nimbrel --site " : "nimbrel --site --dry-run ") + plan.root, cases);
}

void writeCheckJson(std::ostream& out, const CheckReport& report)
{
    out << "{\n  \"command\": \"check\",\n  \"folder\": " << json(report.root)
        << ",\n  \"entries\": ";
    JsonArray entries(out, "  ");
    report.forEachFinding([&](const Finding& finding) {
        const bool isInexact = finding.kind == FindingKind::Inexact;
        entries.add(std::string("{\"type\": ") + (isInexact ? "\"inexact\"" : "\"broken\"") +
                    ", \"page\": " + json(finding.page) + ", " + position(finding.at) +
                    ", \"reference\": " + json(finding.written) +
                    (isInexact ? ", \"exact\": " + json(finding.exact) : std::string()) +
                    ", \"target\": " + json(finding.target) +
                    ", \"carrier\": " + json(carrierName(finding.origin)) + "}");
    });
    for (const PlanProblem& problem : report.problems)
        entries.add(failureEntry(problem.path, problem.reason));
    entries.close();
    out << ",\n  \"summary\": {\"pages\": " << report.pages.size()
        << ", \"references\": " << report.references << ", \"inexact\": " << report.inexact
        << ", \"broken\": " << report.broken << ", \"failures\": " << report.problems.size()
        << ", \"clean\": " << (report.clean() ? "true" : "false") << "}\n}\n";
}

void writeCheckJunit(std::ostream& out, const CheckReport& report)
{
    // One case a page, in walk order; then a case for each folder (or other path) that
    // could not be read, in the order first named.
    const std::unordered_set<std::string> pages(report.pages.begin(), report.pages.end());
    std::map<std::string, std::vector<std::string>> errors;
    std::vector<std::string> others;
    for (const PlanProblem& problem : report.problems) {
        const std::string name = problem.path.empty() ? "." : problem.path;
        std::vector<std::string>& said = errors[name];
        if (said.empty() && pages.count(name) == 0)
            others.push_back(name);
        said.push_back(problem.reason);
    }
    out << junitHead("nimbrel --check " + report.root, report.pages.size() + others.size(),
                     report.findings(), report.problems.size(), 0);
    auto writeCase = [&](const std::string& name, Case& c) {
        const auto said = errors.find(name);
        if (said != errors.end())
            c.errors = said->second;
        out << junitCase(name, c);
    };
    for (std::size_t k = 0; k < report.pages.size(); ++k) {
        Case c;
        report.forEachFinding(k, [&](const Finding& finding) {
            c.add({finding.kind == FindingKind::Inexact ? "inexact" : "broken",
                   findingMessage(finding), findingText(finding)},
                  finding.at.line);
        });
        writeCase(report.pages[k], c);
    }
    for (const std::string& name : others) {
        Case c;
        writeCase(name, c);
    }
    out << kJunitEnd;
}

void writeCheckGithub(std::ostream& out, const CheckReport& report, const std::string& folder,
                      bool inexactFails, bool brokenFails)
{
    report.forEachFinding([&](const Finding& finding) {
        const bool inexact = finding.kind == FindingKind::Inexact;
        Finding shown = finding;
        shown.page = joinedPath(folder, finding.page);
        out << githubCommand((inexact ? inexactFails : brokenFails) ? "error" : "warning",
                             shown.page, &finding.at,
                             inexact ? "Reference spelt other than its entry" : "Broken reference",
                             findingText(shown));
    });
    for (const PlanProblem& problem : report.problems)
        out << githubCommand("error", joinedPath(folder, problem.path), nullptr,
                             "Could not be read", problem.reason);
}

std::string planGithub(const Plan& plan, const ApplyResult* result, const std::string& folder)
{
    std::string out;
    for (const Clash& clash : plan.clashes) {
        std::string names;
        for (const std::string& path : clash.paths)
            names += (names.empty() ? "" : ", ") + printable(path);
        for (const std::string& path : clash.paths)
            out += githubCommand("error", joinedPath(folder, path), nullptr,
                                 "Names that become one",
                                 names + ": their names become one when lowered; " +
                                     (clash.paths.size() == 2 ? "neither is renamed."
                                                              : "none of them is renamed."));
    }
    for (const BrokenReference& broken : plan.broken)
        out += githubCommand("warning", joinedPath(folder, broken.page), &broken.at,
                             "Broken reference",
                             brokenText(joinedPath(folder, broken.page), broken.at,
                                        broken.reference,
                                        referencedPath(folderOf(broken.page), broken.reference)));
    for (const ScriptWarning& script : plan.scripts) {
        std::string names;
        for (const std::string& name : script.names)
            names += (names.empty() ? "" : ", ") + printable(name);
        out += githubCommand("notice", joinedPath(folder, script.path), nullptr,
                             "Script to check by hand",
                             "It names renamed entries in their old spelling: " + names);
    }
    for (const PlanProblem& problem : plan.problems)
        out += githubCommand("error", joinedPath(folder, problem.path), nullptr,
                             "Could not be read", problem.reason);
    if (result)
        for (const ApplyFailure& failure : result->failures)
            out += githubCommand("error", joinedPath(folder, failure.path), nullptr,
                                 "Could not be changed", failure.reason);
    return out;
}

}  // namespace nimbrel::site
