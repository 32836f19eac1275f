#include "site/plan.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <unordered_map>
#include <utility>

#include "engine/case_rules.h"
#include "site/address.h"
#include "site/charset.h"
#include "site/check.h"
#include "site/js_tokenizer.h"
#include "site/links.h"
#include "site/page_io.h"
#include "site/page_pool.h"
#include "site/resolve.h"
#include "site/scan_chars.h"
#include "site/scan.h"
#include "site/script_names.h"
#include "site/walk.h"

namespace nimbrel::site {

std::vector<PlanProblem> Plan::unreadPages() const
{
    std::vector<PlanProblem> unread;
    for (const PlanProblem& problem : problems)
        if (problem.unread)
            unread.push_back(problem);
    return unread;
}

std::size_t Plan::referencesChanged() const
{
    std::size_t count = 0;
    for (const PageRewrite& page : pages)
        count += page.references;
    return count;
}

namespace {

// What the names of the tree become: an entry is renamed when its lower-case name differs
// and no other entry of its folder lowers to the same name.
struct Naming {
    std::vector<std::string> finalName;
    std::vector<char> renamed;
};

Naming nameEntries(const SiteTree& tree, Plan& plan)
{
    Naming naming;
    const std::size_t count = tree.entries.size();
    naming.finalName.resize(count);
    naming.renamed.assign(count, 0);
    for (std::size_t i = 1; i < count; ++i) {
        const Entry& entry = tree.entries[i];
        naming.finalName[i] = entry.name;
        if (entry.hidden)
            continue;
        const std::string lower = LowerName(entry.name);
        const std::vector<int>& namesakes =
            tree.entries[entry.parent].byLowerName.at(lower);
        if (namesakes.size() > 1) {
            if (namesakes.front() == static_cast<int>(i)) {
                Clash clash;
                for (int other : namesakes)
                    clash.paths.push_back(tree.entries[other].path);
                plan.clashes.push_back(std::move(clash));
            }
            continue;
        }
        if (lower != entry.name) {
            naming.finalName[i] = lower;
            naming.renamed[i] = 1;
        }
    }
    return naming;
}

// Children before their folders, each folder's entries in name order.
void listRenames(const SiteTree& tree, const Naming& naming, Plan& plan)
{
    std::vector<std::string> finalPath(tree.entries.size());
    for (std::size_t i = 1; i < tree.entries.size(); ++i) {
        const int parent = tree.entries[i].parent;
        finalPath[i] = parent == 0 ? naming.finalName[i]
                                   : finalPath[parent] + '/' + naming.finalName[i];
    }
    struct Frame {
        int entry;
        std::size_t next;
    };
    std::vector<Frame> stack{{0, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Entry& entry = tree.entries[top.entry];
        if (top.next < entry.children.size()) {
            stack.push_back({entry.children[top.next++], 0});
            continue;
        }
        if (naming.renamed[top.entry])
            plan.renames.push_back({entry.path, finalPath[top.entry], entry.folder});
        stack.pop_back();
    }
}

// What reading and scanning one page or script found.
struct PageResult {
    std::string problem;
    bool unread = false;  // the problem: the page's references are unknown
    PageStamp stamp;
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<MadePage> made;
    std::vector<Edit> edits;
    std::size_t references = 0;
    std::vector<std::pair<std::string, TextPosition>> broken;
    // Script literals (or names) to check by hand, with where they start in the file.
    std::vector<std::pair<std::size_t, std::string>> listed;
    // A .js file: its literals that name renamed entries in another spelling, resolved
    // once the pages that load it are known.
    std::shared_ptr<PageScan> scriptScan;
    std::vector<std::size_t> scriptCandidates;  // indexes into scriptScan->references
    // A page: the scripts it loads (<script src>), each with the page's base.
    std::vector<std::pair<int, PageBase>> loads;
    // The page with its edits made, as the proof read it back: the planning thread's own
    // buffer, good until the thread plans another page.
    std::string_view rewritten;
};


std::string_view afterPath(std::string_view url)
{
    const std::size_t end = findPathEnd(url);
    return end == std::string_view::npos ? std::string_view() : url.substr(end);
}

class PagePlanner {
public:
    PagePlanner(const SiteTree& tree, const Naming& naming, const NameFinder& finder)
        : tree_(tree), naming_(naming), finder_(finder)
    {
    }

    void plan(int page, const std::string& bytes, PageResult& result) const
    {
        const Entry& entry = tree_.entries[page];
        if (entry.kind == FileKind::Script) {
            planScript(bytes, result);
            return;
        }
        const PageScan scan = scanPage(entry.kind, bytes);
        if (!scan.ok) {
            result.problem = scan.problem.empty() ? "the page could not be read" : scan.problem;
            result.unread = true;
            return;
        }
        // Used again page after page on the thread, as the proof's are.
        thread_local Resolutions where;
        PageBase base;
        resolvePage(tree_, page, scan.references, where, &base);
        std::vector<Respelling> respellings;
        // Made when the first broken reference needs its position.
        std::optional<PositionCounter> positions;
        for (std::size_t k = 0; k < scan.references.size(); ++k) {
            const Reference& ref = scan.references[k];
            if (ref.origin == Origin::Script && where[k].target != Target::Resolved) {
                // A string that names nothing is no address, unless it spells a renamed
                // name otherwise.
                listMentions(ref.offset, ref.url, result);
                continue;
            }
            if (where[k].target == Target::Broken) {
                if (!positions)
                    positions.emplace(bytes, scan.charset);
                result.broken.emplace_back(ref.url, positions->at(ref.offset));
                continue;
            }
            if (where[k].target != Target::Resolved)
                continue;
            if (ref.loadsScript && tree_.entries[where[k].entry].kind == FileKind::Script)
                result.loads.emplace_back(where[k].entry, base);
            respellings.clear();
            for (const NamedSegment& segment : where.segments(k)) {
                const std::string& wanted = naming_.finalName[segment.entry];
                if (segment.spelling != wanted)
                    respellings.push_back({segment.begin, segment.end, wanted});
            }
            if (respellings.empty())
                continue;
            const std::string_view raw = std::string_view(bytes).substr(ref.offset, ref.length);
            std::string text;
            if (!respellAddress(raw, ref.layers, *scan.decoder, respellings.data(),
                                respellings.size(), text)) {
                fail(result, "the reference \"" + std::string(ref.url) +
                                 "\" cannot be written in its entries' new spelling");
                return;
            }
            if (text == raw)
                continue;
            result.edits.push_back({ref.offset, ref.length, std::move(text)});
            ++result.references;
        }
        listNotes(scan, result);
        if (!result.edits.empty())
            prove(page, bytes, scan, where, result);
    }

    // A .js file: its literals that spell a renamed name otherwise are kept for when the
    // pages that load it are known.
    void planScript(const std::string& bytes, PageResult& result) const
    {
        auto scan = std::make_shared<PageScan>(scanPage(FileKind::Script, bytes));
        if (!scan->ok) {
            // Not in an encoding site mode reads: its names are searched for as bytes.
            for (std::string& name : finder_.mentions(bytes))
                result.listed.emplace_back(0, std::move(name));
            return;
        }
        listNotes(*scan, result);
        for (std::size_t k = 0; k < scan->references.size(); ++k)
            if (!finder_.mentions(scan->references[k].url).empty())
                result.scriptCandidates.push_back(k);
        if (!result.scriptCandidates.empty())
            result.scriptScan = std::move(scan);
    }

    // Strings built at run time and scripts that cannot be read: listed where they spell a
    // renamed name otherwise.
    void listNotes(const PageScan& scan, PageResult& result) const
    {
        for (const PageScan::ScriptNote& note : scan.scriptNotes) {
            if (note.text.size() > 2048 || note.text.find('\n') != std::string::npos) {
                // A whole script: the names it spells otherwise.
                for (std::string& name : finder_.mentions(note.text))
                    result.listed.emplace_back(note.offset, std::move(name));
                continue;
            }
            listMentions(note.offset, note.text, result);
        }
    }

    void listMentions(std::size_t offset, std::string_view literal, PageResult& result) const
    {
        if (!finder_.mentions(literal).empty())
            result.listed.emplace_back(offset, std::string(literal));
    }

private:
    static void fail(PageResult& result, const std::string& why)
    {
        result.problem = "left unchanged: " + why;
        result.edits.clear();
        result.references = 0;
        result.rewritten = {};
    }

    // Reads the rewritten page back as a browser would and resolves every reference
    // again: each must name what it named before, in the exact spelling its entries will
    // have, and nothing else of it may differ. A page that fails is not rewritten.
    void prove(int page, const std::string& bytes, const PageScan& scan,
               const Resolutions& where, PageResult& result) const
    {
        // One buffer a thread: a large page's copy is not mapped and faulted in again.
        thread_local std::string rewritten;
        withEdits(bytes, result.edits, rewritten);
        result.rewritten = rewritten;
        const PageScan again = scanPage(tree_.entries[page].kind, rewritten);
        if (!again.ok || again.references.size() != scan.references.size()) {
            fail(result, "the rewritten page would not read back with the same references");
            return;
        }
        // A reference that was not rewritten reads back the same and has the same base (the
        // bases are proven too), so only the rewritten ones and the bases are resolved.
        std::vector<bool> edited(scan.references.size(), false);
        std::size_t edit = 0;
        for (std::size_t k = 0; k < scan.references.size(); ++k) {
            const std::size_t offset = scan.references[k].offset;
            while (edit < result.edits.size() && result.edits[edit].offset < offset)
                ++edit;
            edited[k] = edit < result.edits.size() && result.edits[edit].offset == offset;
        }
        thread_local Resolutions whereAgain;
        resolvePage(tree_, page, again.references, whereAgain, nullptr, &edited);
        for (std::size_t k = 0; k < scan.references.size(); ++k) {
            const Reference& before = scan.references[k];
            const Reference& after = again.references[k];
            if (!edited[k] && !isBaseReference(before) && before.origin == after.origin &&
                before.url == after.url && before.base == after.base)
                continue;
            const Resolution& a = where[k];
            const Resolution& b = whereAgain[k];
            const Segments aSegments = where.segments(k);
            const Segments bSegments = whereAgain.segments(k);
            bool same = before.origin == after.origin && before.base == after.base &&
                        a.target == b.target && a.entry == b.entry &&
                        aSegments.size() == bSegments.size() &&
                        (edited[k] ? afterPath(before.url) == afterPath(after.url)
                                : before.url == after.url);
            for (std::size_t i = 0; same && i < bSegments.size(); ++i)
                same = aSegments[i].entry == bSegments[i].entry &&
                       bSegments[i].spelling == naming_.finalName[bSegments[i].entry];
            if (!same) {
                const std::string planned =
                    a.target == Target::Resolved ? finalPath(a.entry) : std::string();
                fail(result, "the rewritten reference \"" + std::string(after.url) + "\" (\"" +
                                 std::string(before.url) +
                                 "\") would not " +
                                 (planned.empty() ? std::string("mean what it meant")
                                                  : "name " + planned + " as planned"));
                return;
            }
        }
    }

    // An entry's path once every rename is done.
    std::string finalPath(int entry) const
    {
        std::string path;
        for (int e = entry; e > 0; e = tree_.entries[e].parent)
            path = path.empty() ? naming_.finalName[e] : naming_.finalName[e] + '/' + path;
        return path.empty() ? std::string(".") : path;
    }

    const SiteTree& tree_;
    const Naming& naming_;
    const NameFinder& finder_;
};

std::vector<std::string> renamedNames(const SiteTree& tree, const Naming& naming)
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i < tree.entries.size(); ++i)
        if (naming.renamed[i])
            names.push_back(naming.finalName[i]);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The lines of what a page's result lists, in place of their offsets in `bytes`.
void numberLines(std::string_view bytes, PageResult& result)
{
    if (result.listed.empty())
        return;
    std::stable_sort(result.listed.begin(), result.listed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    PositionCounter positions(bytes, "UTF-8");
    for (auto& listed : result.listed)
        listed.first = positions.at(listed.first).line;
}

ScriptWarning listing(const std::string& path, bool inlineScript,
                      const std::vector<std::pair<std::size_t, std::string>>& listed)
{
    ScriptWarning warning;
    warning.path = path;
    warning.inlineScript = inlineScript;
    for (const auto& [line, text] : listed) {
        bool seen = false;
        for (std::size_t k = 0; k < warning.names.size() && !seen; ++k)
            seen = warning.lines[k] == line && warning.names[k] == text;
        if (seen)
            continue;
        warning.lines.push_back(line);
        warning.names.push_back(text);
    }
    return warning;
}

// The new bytes of one literal of a .js file, the same for every page that loads it; false
// when the pages do not agree (or one finds nothing), or it cannot be spelt.
bool respeltForAll(const SiteTree& tree, const Naming& naming, const std::vector<PageBase>& bases,
                   std::string_view raw, const Reference& ref, Charset& charset,
                   std::string& text)
{
    int entry = -1;
    std::vector<Respelling> respellings;
    std::string mine;
    for (std::size_t b = 0; b < bases.size(); ++b) {
        const Resolutions where = resolveReference(tree, bases[b], ref.url);
        if (where[0].target != Target::Resolved || (b > 0 && where[0].entry != entry))
            return false;
        entry = where[0].entry;
        respellings.clear();
        for (const NamedSegment& segment : where.segments(0)) {
            const std::string& wanted = naming.finalName[segment.entry];
            if (segment.spelling != wanted)
                respellings.push_back({segment.begin, segment.end, wanted});
        }
        std::string& out = b == 0 ? text : mine;
        if (!respellAddress(raw, ref.layers, charset, respellings.data(), respellings.size(),
                            out))
            return false;
        if (b > 0 && mine != text)
            return false;
    }
    return entry >= 0;
}

// Reads a rewritten .js file back: the same tokens, each the same bytes but the literals
// rewritten, and each of those naming its entry in its final spelling for every page that
// loads the script.
bool scriptProven(const SiteTree& tree, const Naming& naming, const std::vector<PageBase>& bases,
                  std::string_view before, const std::vector<Edit>& edits, Charset& charset,
                  const std::vector<int>& entries)
{
    const std::string after = withEdits(before, edits);
    std::vector<js::Token> a, b;
    if (!js::tokenize(before, false, a) || !js::tokenize(after, false, b) || a.size() != b.size())
        return false;
    std::size_t edit = 0;
    std::ptrdiff_t shift = 0;
    TextStore urls;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].kind != b[k].kind || static_cast<std::ptrdiff_t>(b[k].begin) !=
                                          static_cast<std::ptrdiff_t>(a[k].begin) + shift)
            return false;
        const bool edited = edit < edits.size() && edits[edit].offset >= a[k].begin &&
                            edits[edit].offset < a[k].end;
        if (!edited) {
            if (before.substr(a[k].begin, a[k].end - a[k].begin) !=
                std::string_view(after).substr(b[k].begin, b[k].end - b[k].begin))
                return false;
            continue;
        }
        const Edit& e = edits[edit];
        const std::size_t offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(e.offset) + shift);
        Reference ref;
        if (!makeReference(after, offset, e.text.size(), Layers::Script, Origin::Script, charset,
                           urls, ref) ||
            ref.length != e.text.size())
            return false;
        for (const PageBase& base : bases) {
            const Resolutions where = resolveReference(tree, base, ref.url);
            if (where[0].target != Target::Resolved || where[0].entry != entries[edit])
                return false;
            for (const NamedSegment& segment : where.segments(0))
                if (segment.spelling != naming.finalName[segment.entry])
                    return false;
        }
        shift += static_cast<std::ptrdiff_t>(e.text.size()) - static_cast<std::ptrdiff_t>(e.length);
        ++edit;
        if (edit < edits.size() && edits[edit].offset < a[k].end)
            return false;  // two edits in one literal: never made
    }
    return edit == edits.size();
}

// The .js files whose literals name renamed entries in another spelling: each literal is
// rewritten where every page that loads the script finds the same entry through it, and
// the script reads back as planned; the rest is listed.
void planLoadedScripts(const SiteTree& tree, const Naming& naming, const std::vector<int>& pages,
                       std::vector<PageResult>& results)
{
    std::unordered_map<int, std::vector<PageBase>> loaders;
    for (const PageResult& result : results)
        for (const auto& [script, base] : result.loads) {
            std::vector<PageBase>& bases = loaders[script];
            const bool known = std::any_of(bases.begin(), bases.end(), [&](const PageBase& b) {
                return b.target == base.target && b.folder == base.folder;
            });
            if (!known)
                bases.push_back(base);
        }
    for (std::size_t k = 0; k < pages.size(); ++k) {
        PageResult& result = results[k];
        if (!result.scriptScan)
            continue;
        const PageScan& scan = *result.scriptScan;
        const std::string& bytes = *result.bytes;
        const auto found = loaders.find(pages[k]);
        static const std::vector<PageBase> kNone;
        const std::vector<PageBase>& bases = found == loaders.end() ? kNone : found->second;
        std::vector<std::pair<std::size_t, std::string>> listed;
        std::vector<int> entries;
        for (std::size_t c : result.scriptCandidates) {
            const Reference& ref = scan.references[c];
            const std::string_view raw = std::string_view(bytes).substr(ref.offset, ref.length);
            std::string text;
            if (!bases.empty() &&
                respeltForAll(tree, naming, bases, raw, ref, *scan.decoder, text)) {
                if (text != raw) {
                    result.edits.push_back({ref.offset, ref.length, std::move(text)});
                    entries.push_back(resolveReference(tree, bases[0], ref.url)[0].entry);
                }
                continue;
            }
            listed.emplace_back(ref.offset, std::string(ref.url));
        }
        if (!result.edits.empty() &&
            !scriptProven(tree, naming, bases, bytes, result.edits, *scan.decoder, entries)) {
            result.problem = "left unchanged: the rewritten script would not read back with "
                             "the same tokens and addresses";
            result.edits.clear();
        }
        result.references = result.edits.size();
        if (!listed.empty()) {
            PageResult lines;  // the notes' listings have their lines already
            lines.listed = std::move(listed);
            numberLines(bytes, lines);
            for (auto& item : lines.listed)
                result.listed.push_back(std::move(item));
        }
        if (result.edits.empty())
            result.bytes.reset();
        result.scriptScan.reset();
    }
}

// Whether a hidden file is one of the web server's own configuration: Apache's
// .htaccess (and the copies kept beside it), PHP's .user.ini.
bool isServerConfig(const Entry& entry)
{
    if (entry.folder || entry.link || entry.special)
        return false;
    const std::string lower = LowerName(entry.name);
    return lower.compare(0, 9, ".htaccess") == 0 || lower == ".user.ini";
}

// The directives of a server's configuration file that name the site's files, line by
// line: each spelling of a renamed name other than its new one. Never changed: a rewrite
// rule's patterns and targets are the server's to read.
void listServerConfigs(const SiteTree& tree, const NameFinder& finder, Plan& plan)
{
    for (std::size_t i = 1; i < tree.entries.size(); ++i) {
        const Entry& entry = tree.entries[i];
        if (!isServerConfig(entry))
            continue;
        std::string bytes;
        PageStamp stamp;
        if (readPage(tree.absolute(entry.path), bytes, stamp))
            continue;  // what cannot be read is not listed: it is never changed either
        ServerConfigWarning warning;
        warning.path = entry.path;
        std::size_t line = 1;
        for (std::size_t start = 0; start < bytes.size(); ++line) {
            std::size_t end = bytes.find('\n', start);
            if (end == std::string::npos)
                end = bytes.size();
            std::string_view text = trimmedAscii(std::string_view(bytes).substr(start, end - start));
            start = end + 1;
            if (text.empty() || text[0] == '#')
                continue;
            for (std::string& name : finder.mentions(text)) {
                warning.names.push_back(std::move(name));
                warning.lines.push_back(line);
            }
        }
        if (!warning.names.empty())
            plan.serverConfigs.push_back(std::move(warning));
    }
}

}  // namespace

std::string withEdits(std::string_view original, const std::vector<Edit>& edits)
{
    std::string out;
    withEdits(original, edits, out);
    return out;
}

void withEdits(std::string_view original, const std::vector<Edit>& edits, std::string& out)
{
    out.clear();
    out.reserve(original.size() + 64);
    std::size_t at = 0;
    for (const Edit& edit : edits) {
        out.append(original.substr(at, edit.offset - at));
        out += edit.text;
        at = edit.offset + edit.length;
    }
    out.append(original.substr(at));
}

Plan makePlan(const std::string& root, const PlanOptions& options)
{
    Plan plan;
    SiteTree tree = walkSite(root, options.cancelled);
    tree.siteUrl = options.siteUrl;
    plan.root = tree.root;
    plan.entries = tree.entries.size() - 1;
    // A folder that cannot be listed may hold pages: what they link is unknown.
    for (const WalkProblem& problem : tree.problems)
        plan.problems.push_back({problem.path, problem.reason, true});
    {
        std::vector<std::string> names;
        for (const int child : tree.entries[0].children)
            names.push_back(tree.entries[child].name);
        plan.volume = volumeFactsOf(plan.root, names);
    }
    if (options.cancelled && options.cancelled()) {
        plan.cancelled = true;
        return plan;
    }
    const Naming naming = nameEntries(tree, plan);
    listRenames(tree, naming, plan);
    planLinks(tree, naming.finalName, plan);

    std::vector<int> pages;
    for (std::size_t i = 1; i < tree.entries.size(); ++i) {
        const Entry& entry = tree.entries[i];
        if (!entry.folder && !entry.link && !entry.hidden && entry.kind != FileKind::Other)
            pages.push_back(static_cast<int>(i));
        else if (entry.special && !entry.hidden && kindOfName(entry.name) != FileKind::Other)
            plan.problems.push_back(
                {entry.path, "skipped: not a regular file (a FIFO, socket or device is never "
                             "opened)"});
    }
    const NameFinder finder(renamedNames(tree, naming));
    listServerConfigs(tree, finder, plan);
    const PagePlanner planner(tree, naming, finder);
    std::vector<PageResult> results(pages.size());
    std::atomic<std::size_t> kept{0};
    PagePoolOptions pool;
    pool.progress = options.progress;
    pool.cancelled = options.cancelled;
    pool.threads = options.threads;
    const bool read = readPages(tree, pages, pool, [&](std::size_t k, std::string& bytes,
                                                       const PageStamp& stamp,
                                                       const SysError& error) {
        PageResult& result = results[k];
        result.stamp = stamp;
        if (error) {
            result.problem = "the page could not be read: " + error.description;
            result.unread = true;
            return;
        }
        planner.plan(pages[k], bytes, result);
        numberLines(bytes, result);
        if (result.scriptScan) {
            // Rewritten, if at all, once every page is read.
            result.bytes = std::make_shared<const std::string>(std::move(bytes));
            return;
        }
        if (result.edits.empty())
            return;
        if (options.makeAhead && !result.rewritten.empty())
            result.made = options.makeAhead(tree.absolute(tree.entries[pages[k]].path), bytes,
                                            result.rewritten, stamp);
        result.rewritten = {};
        if (!result.made && (kept += bytes.size()) <= options.keepBytes)
            result.bytes = std::make_shared<const std::string>(std::move(bytes));
    });
    if (!read) {
        plan.cancelled = true;
        return plan;
    }

    plan.pagesRead = pages.size();
    planLoadedScripts(tree, naming, pages, results);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        PageResult& result = results[k];
        const Entry& entry = tree.entries[pages[k]];
        if (!result.problem.empty())
            plan.problems.push_back({entry.path, result.problem,
                                     result.unread && entry.kind != FileKind::Script});
        for (auto& [url, at] : result.broken)
            plan.broken.push_back({entry.path, std::move(url), at});
        if (!result.listed.empty())
            plan.scripts.push_back(
                listing(entry.path, entry.kind != FileKind::Script, result.listed));
        if (!result.edits.empty())
            plan.pages.push_back({entry.path, result.references, std::move(result.edits),
                                  result.stamp, std::move(result.bytes), std::move(result.made)});
    }
    return plan;
}

}  // namespace nimbrel::site
