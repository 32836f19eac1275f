#include "site/check.h"

#include <cstdio>
#include <unordered_map>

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

// The reference as it is to be written in the page: its bytes as written, the segments
// that named entries in another spelling spelt as the entries are listed, each character
// in the way it was written (a %-escape stays one, a character reference stays one), as
// the site run rewrites it; shown as UTF-8. Where that cannot be done, the url with those
// segments as listed, %-escaping what a segment cannot hold.
std::string exactSpelling(const SiteTree& tree, std::string_view page, const Reference& ref,
                          Charset& charset, const Segments& segments)
{
    std::vector<Respelling> respellings;
    for (const NamedSegment& named : segments) {
        const std::string& listed = tree.entries[named.entry].name;
        if (named.spelling != listed)
            respellings.push_back({named.begin, named.end, listed});
    }
    std::string written;
    if (respellAddress(page.substr(ref.offset, ref.length), ref.layers, charset,
                       respellings.data(), respellings.size(), written)) {
        DecodedText text;
        decodeText(written, 0, false, charset, text);
        return std::string(trimmedAscii(text.text));
    }
    std::string out;
    std::size_t at = 0;
    const std::string_view url = ref.url;
    for (const Respelling& respelling : respellings) {
        out.append(url.substr(at, respelling.begin - at));
        out += asSegment(std::string(respelling.name));
        at = respelling.end;
    }
    out.append(url.substr(at));
    return std::string(trimmedAscii(out));
}

bool isInexact(const SiteTree& tree, const Segments& segments)
{
    for (const NamedSegment& segment : segments)
        if (segment.spelling != tree.entries[segment.entry].name)
            return true;
    return false;
}

// What checking one page found; Found::target of an inexact finding is still the entry's
// index in the tree.
struct PageCheck {
    PageFindings findings;
    std::size_t references = 0;
    std::vector<PlanProblem> problems;
};

void appendText(std::string& texts, std::string_view text, std::uint32_t& length)
{
    texts += text;
    length = static_cast<std::uint32_t>(text.size());
}

void checkPage(const SiteTree& tree, int page, const std::string& bytes, PageCheck& check)
{
    const Entry& entry = tree.entries[page];
    const PageScan scan = scanPage(entry.kind, bytes);
    if (!scan.ok) {
        check.problems.push_back(
            {entry.path, scan.problem.empty() ? "the page could not be read" : scan.problem});
        return;
    }
    PositionCounter positions(bytes, scan.charset);
    PageBase base;
    // Used again page after page on the thread.
    thread_local Resolutions resolved;
    resolvePage(tree, page, scan.references, resolved, &base);
    const std::string baseFolder =
        base.target == Target::Resolved ? tree.entries[base.folder].path : folderOf(entry.path);
    PageFindings& findings = check.findings;
    for (std::size_t k = 0; k < scan.references.size(); ++k) {
        const Reference& ref = scan.references[k];
        const bool isBase = isBaseReference(ref);
        const Resolution& where = resolved[k];
        if (where.target != Target::Resolved && where.target != Target::Broken &&
            where.target != Target::Ambiguous)
            continue;
        ++check.references;
        if (where.target == Target::Resolved && !isInexact(tree, resolved.segments(k)))
            continue;
        PageFindings::Found found;
        appendText(findings.texts, ref.url, found.written);
        if (where.target == Target::Resolved) {
            found.kind = FindingKind::Inexact;
            appendText(findings.texts,
                       exactSpelling(tree, bytes, ref, *scan.decoder, resolved.segments(k)),
                       found.exact);
            found.target = static_cast<std::uint32_t>(where.entry);
        } else {
            found.kind = FindingKind::Broken;
            appendText(findings.texts,
                       referencedPath(isBase ? folderOf(entry.path) : baseFolder, ref.url),
                       found.target);
        }
        found.at = positions.at(ref.offset);
        findings.found.push_back(found);
    }
    findings.found.shrink_to_fit();
    findings.texts.shrink_to_fit();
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

PositionCounter::PositionCounter(std::string_view bytes, const std::string& charset)
    : bytes_(bytes), charset_(charset)
{
}

TextPosition PositionCounter::at(std::size_t offset)
{
    if (offset < counted_) {
        at_ = {};
        counted_ = 0;
    }
    const TextPosition more = positionOf(bytes_.substr(counted_), offset - counted_, charset_);
    at_.column = more.line > 1 ? more.column : at_.column + more.column - 1;
    at_.line += more.line - 1;
    counted_ = std::min(offset, bytes_.size());
    return at_;
}

void CheckReport::forEachFinding(std::size_t k, const std::function<void(const Finding&)>& each) const
{
    const PageFindings& page = found[k];
    Finding finding;
    finding.page = pages[k];
    std::size_t text = 0;
    auto take = [&](std::uint32_t length) {
        const std::size_t from = text;
        text += length;
        return page.texts.substr(from, length);
    };
    for (const PageFindings::Found& one : page.found) {
        finding.kind = one.kind;
        finding.at = one.at;
        finding.written = take(one.written);
        finding.exact = take(one.exact);
        finding.target = one.kind == FindingKind::Inexact ? targets[one.target] : take(one.target);
        each(finding);
    }
}

void CheckReport::forEachFinding(const std::function<void(const Finding&)>& each) const
{
    for (std::size_t k = 0; k < found.size(); ++k)
        forEachFinding(k, each);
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
    // Pages are checked on several threads, each into a slot of its own, joined in page
    // order.
    std::vector<PageCheck> checked(pages.size());
    PagePoolOptions pool;
    pool.progress = progress;
    pool.cancelled = cancelled;
    const bool done = readPages(tree, pages, pool, [&](std::size_t k, std::string& bytes,
                                                       const PageStamp&, const SysError& error) {
        if (error)
            checked[k].problems.push_back({tree.entries[pages[k]].path,
                                           "the page could not be read: " + error.description});
        else
            checkPage(tree, pages[k], bytes, checked[k]);
    });
    if (!done) {
        report.cancelled = true;
        return report;
    }
    // The entries that inexact references name are kept once each, by path.
    std::unordered_map<std::uint32_t, std::uint32_t> targetOf;
    report.found.reserve(pages.size());
    for (std::size_t k = 0; k < pages.size(); ++k) {
        report.pages.push_back(tree.entries[pages[k]].path);
        report.references += checked[k].references;
        for (PageFindings::Found& found : checked[k].findings.found) {
            if (found.kind == FindingKind::Broken) {
                ++report.broken;
                continue;
            }
            ++report.inexact;
            const auto [it, added] =
                targetOf.emplace(found.target, static_cast<std::uint32_t>(report.targets.size()));
            if (added)
                report.targets.push_back(tree.entries[found.target].path);
            found.target = it->second;
        }
        report.found.push_back(std::move(checked[k].findings));
        for (PlanProblem& problem : checked[k].problems)
            report.problems.push_back(std::move(problem));
    }
    return report;
}

}  // namespace nimbrel::site
