#include "site/plan.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "engine/case_rules.h"
#include "site/address.h"
#include "site/check.h"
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
    std::vector<std::string> mentions;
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
            result.mentions = finder_.mentions(bytes);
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
        resolvePage(tree_, page, scan.references, where);
        std::vector<Respelling> respellings;
        // Made when the first broken reference needs its position.
        std::optional<PositionCounter> positions;
        for (std::size_t k = 0; k < scan.references.size(); ++k) {
            const Reference& ref = scan.references[k];
            if (where[k].target == Target::Broken) {
                if (!positions)
                    positions.emplace(bytes, scan.charset);
                result.broken.emplace_back(ref.url, positions->at(ref.offset));
                continue;
            }
            if (where[k].target != Target::Resolved)
                continue;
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
        for (const std::string& script : scan.inlineScripts)
            for (std::string& name : finder_.mentions(script))
                if (std::find(result.mentions.begin(), result.mentions.end(), name) ==
                    result.mentions.end())
                    result.mentions.push_back(std::move(name));
        if (!result.edits.empty())
            prove(page, bytes, scan, where, result);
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
    const SiteTree tree = walkSite(root, options.cancelled);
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
    for (std::size_t k = 0; k < pages.size(); ++k) {
        PageResult& result = results[k];
        const Entry& entry = tree.entries[pages[k]];
        if (!result.problem.empty())
            plan.problems.push_back({entry.path, result.problem,
                                     result.unread && entry.kind != FileKind::Script});
        for (auto& [url, at] : result.broken)
            plan.broken.push_back({entry.path, std::move(url), at});
        if (!result.mentions.empty())
            plan.scripts.push_back({entry.path, entry.kind != FileKind::Script,
                                    std::move(result.mentions)});
        if (!result.edits.empty())
            plan.pages.push_back({entry.path, result.references, std::move(result.edits),
                                  result.stamp, std::move(result.bytes), std::move(result.made)});
    }
    return plan;
}

}  // namespace nimbrel::site
