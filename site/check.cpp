#include "site/check.h"

#include <cstdio>

#include "site/address.h"
#include "site/page_pool.h"
#include "site/resolve.h"
#include "site/scan.h"
#include "site/scan_chars.h"
#include "site/walk.h"

namespace nimbrel::site {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A listed name as a path segment of an address: what would end or change the segment is
// %-escaped, everything else is written as it is.
std::string asSegment(const std::string& name)
{
    std::string out;
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '"' || c == '#' || c == '%' || c == '?' ||
            c == '<' || c == '>' || c == '\\') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// `url` with the segments that named entries in another spelling written as the entries
// are listed; the rest (query, fragment, separators, other segments) as written.
std::string exactSpelling(const SiteTree& tree, std::string_view url, const Resolution& where)
{
    url = trimmedAscii(url);
    const std::size_t pathEnd = std::min(findClass(url, kPathEnd), url.size());
    std::string out;
    std::size_t start = 0;
    std::size_t next = 0;  // index into where.segments
    for (int number = 0;; ++number) {
        std::size_t end = start;
        while (end < pathEnd && !isSeparator(url[end]))
            ++end;
        std::string_view segment = url.substr(start, end - start);
        while (next < where.segments.size() && where.segments[next].number < number)
            ++next;
        if (next < where.segments.size() && where.segments[next].number == number) {
            const NamedSegment& named = where.segments[next];
            const std::string& listed = tree.entries[named.entry].name;
            out += named.spelling == listed ? std::string(segment) : asSegment(listed);
        } else {
            out += segment;
        }
        if (end >= pathEnd)
            break;
        out += url[end];
        start = end + 1;
    }
    out += url.substr(pathEnd);
    return out;
}

bool isInexact(const SiteTree& tree, const Resolution& where)
{
    for (const NamedSegment& segment : where.segments)
        if (segment.spelling != tree.entries[segment.entry].name)
            return true;
    return false;
}

void checkPage(const SiteTree& tree, int page, const std::string& bytes, CheckReport& report)
{
    const Entry& entry = tree.entries[page];
    const PageScan scan = scanPage(entry.kind, bytes);
    if (!scan.ok) {
        report.problems.push_back(
            {entry.path, scan.problem.empty() ? "the page could not be read" : scan.problem});
        return;
    }
    // Findings come in page order: each position is counted on from the one before.
    TextPosition at;
    std::size_t counted = 0;
    auto positionAt = [&](std::size_t offset) {
        if (offset < counted) {
            at = {};
            counted = 0;
        }
        const TextPosition more = positionOf(std::string_view(bytes).substr(counted), offset - counted,
                                             scan.charset);
        at.column = more.line > 1 ? more.column : at.column + more.column - 1;
        at.line += more.line - 1;
        counted = offset;
        return at;
    };
    PageBase base;
    const std::vector<Resolution> resolved = resolvePage(tree, page, scan.references, &base);
    const std::string baseFolder =
        base.target == Target::Resolved ? tree.entries[base.folder].path : folderOf(entry.path);
    for (std::size_t k = 0; k < scan.references.size(); ++k) {
        const Reference& ref = scan.references[k];
        const bool isBase = isBaseReference(ref);
        const Resolution& where = resolved[k];
        if (where.target != Target::Resolved && where.target != Target::Broken &&
            where.target != Target::Ambiguous)
            continue;
        ++report.references;
        Finding finding;
        if (where.target == Target::Resolved) {
            if (!isInexact(tree, where))
                continue;
            finding.kind = FindingKind::Inexact;
            finding.exact = exactSpelling(tree, ref.url, where);
            finding.target = tree.entries[where.entry].path;
        } else {
            finding.kind = FindingKind::Broken;
            finding.target = referencedPath(isBase ? folderOf(entry.path) : baseFolder, ref.url);
        }
        finding.page = entry.path;
        finding.at = positionAt(ref.offset);
        finding.written = ref.url;
        report.findings.push_back(std::move(finding));
    }
}

}  // namespace

TextPosition positionOf(std::string_view bytes, std::size_t offset, const std::string& charset)
{
    const bool utf8 = charset == "UTF-8";
    TextPosition at;
    offset = std::min(offset, bytes.size());
    for (std::size_t i = 0; i < offset; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            ++at.line;
            at.column = 1;
        } else if (!utf8 || (byte & 0xC0) != 0x80) {
            ++at.column;
        }
    }
    return at;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string referencedPath(const std::string& folder, std::string_view url)
{
    url = trimmedAscii(url);
    const std::string_view path = url.substr(0, findClass(url, kPathEnd));
    std::vector<std::string> segments;
    if (path.empty() || !isSeparator(path.front())) {
        std::size_t start = 0;
        while (start < folder.size()) {
            const std::size_t slash = std::min(folder.find('/', start), folder.size());
            segments.push_back(folder.substr(start, slash - start));
            start = slash + 1;
        }
    }
    std::size_t start = 0;
    bool endsInFolder = false;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        const std::string name = percentDecoded(path.substr(start, end - start));
        endsInFolder = name.empty() || name == "." || name == "..";
        if (name == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!name.empty() && name != ".") {
            segments.push_back(name);
        }
        start = end + 1;
    }
    std::string joined;
    for (const std::string& segment : segments)
        joined += (joined.empty() ? "" : "/") + segment;
    return endsInFolder && !joined.empty() ? joined + '/' : joined;
}

CheckReport checkSite(const std::string& root,
                      const std::function<void(std::size_t, std::size_t)>& progress,
                      const std::function<bool()>& cancelled)
{
    CheckReport report;
    const SiteTree tree = walkSite(root, cancelled);
    report.root = tree.root;
    if (cancelled && cancelled()) {
        report.cancelled = true;
        return report;
    }
    for (const WalkProblem& problem : tree.problems)
        report.problems.push_back({problem.path, problem.reason});
    std::vector<int> pages;
    for (std::size_t i = 1; i < tree.entries.size(); ++i) {
        const Entry& entry = tree.entries[i];
        if (!entry.folder && !entry.link && !entry.hidden &&
            (entry.kind == FileKind::Html || entry.kind == FileKind::Css ||
             entry.kind == FileKind::Svg))
            pages.push_back(static_cast<int>(i));
    }
    // Pages are checked on several threads, each into a report of its own, joined in page
    // order.
    std::vector<CheckReport> found(pages.size());
    PagePoolOptions pool;
    pool.progress = progress;
    pool.cancelled = cancelled;
    const bool done = readPages(tree, pages, pool, [&](std::size_t k, std::string& bytes,
                                                       const PageStamp&, const SysError& error) {
        if (error)
            found[k].problems.push_back({tree.entries[pages[k]].path,
                                         "the page could not be read: " + error.description});
        else
            checkPage(tree, pages[k], bytes, found[k]);
    });
    if (!done) {
        report.cancelled = true;
        return report;
    }
    for (std::size_t k = 0; k < pages.size(); ++k) {
        report.pages.push_back(tree.entries[pages[k]].path);
        report.references += found[k].references;
        for (Finding& finding : found[k].findings)
            report.findings.push_back(std::move(finding));
        for (PlanProblem& problem : found[k].problems)
            report.problems.push_back(std::move(problem));
    }
    return report;
}

}  // namespace nimbrel::site
