#include "site/plan.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/case_rules.h"
#include "site/page_io.h"
#include "site/resolve.h"
#include "site/scan.h"
#include "site/script_names.h"
#include "site/walk.h"

namespace nimbrel::site {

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
    PageStamp stamp;
    std::shared_ptr<const std::string> bytes;
    std::vector<Edit> edits;
    std::size_t references = 0;
    std::vector<std::string> broken;
    std::vector<std::string> mentions;
};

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
            return;
        }
        const std::string* baseUrl = nullptr;
        for (const Reference& ref : scan.references)
            if (ref.origin == Origin::BaseHref) {
                baseUrl = &ref.url;
                break;
            }
        const PageBase own = pageBase(tree_, page, nullptr);
        const PageBase base = pageBase(tree_, page, baseUrl);
        for (const Reference& ref : scan.references) {
            Resolution where = resolveReference(tree_, ref.origin == Origin::BaseHref ? own : base,
                                                ref.url);
            if (ref.origin == Origin::BaseHref && where.target == Target::Broken) {
                // A base need not name a page: its folder is what counts.
                const std::size_t slash =
                    ref.url.substr(0, ref.url.find_first_of("?#")).find_last_of("/\\");
                where = slash == std::string::npos
                            ? Resolution{Target::Resolved, page, {}}
                            : resolveReference(tree_, own, std::string_view(ref.url).substr(0, slash + 1));
            }
            if (where.target == Target::Broken) {
                result.broken.push_back(ref.url);
                continue;
            }
            if (where.target != Target::Resolved)
                continue;
            std::vector<int> lower;
            for (const NamedSegment& segment : where.segments) {
                const std::string& wanted = naming_.finalName[segment.entry];
                if (segment.spelling != wanted && LowerName(segment.spelling) == wanted)
                    lower.push_back(segment.number);
            }
            if (lower.empty())
                continue;
            const std::string_view raw = std::string_view(bytes).substr(ref.offset, ref.length);
            std::string text = lowerSegments(raw, ref.origin, scan.charset, lower);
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
    }

private:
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

Plan makePlan(const std::string& root, const PlanOptions& options)
{
    Plan plan;
    const SiteTree tree = walkSite(root, options.cancelled);
    plan.root = tree.root;
    plan.entries = tree.entries.size() - 1;
    for (const WalkProblem& problem : tree.problems)
        plan.problems.push_back({problem.path, problem.reason});
    if (options.cancelled && options.cancelled()) {
        plan.cancelled = true;
        return plan;
    }
    const Naming naming = nameEntries(tree, plan);
    listRenames(tree, naming, plan);

    std::vector<int> pages;
    for (std::size_t i = 1; i < tree.entries.size(); ++i) {
        const Entry& entry = tree.entries[i];
        if (!entry.folder && !entry.link && !entry.hidden && entry.kind != FileKind::Other)
            pages.push_back(static_cast<int>(i));
    }
    const NameFinder finder(renamedNames(tree, naming));
    const PagePlanner planner(tree, naming, finder);
    std::vector<PageResult> results(pages.size());
    std::atomic<std::size_t> next{0}, done{0}, kept{0};
    std::atomic<bool> stop{false};

    auto work = [&](bool reporting) {
        for (;;) {
            if (reporting) {
                if (options.cancelled && options.cancelled())
                    stop = true;
                if (options.progress)
                    options.progress(done.load(), pages.size());
            }
            if (stop)
                return;
            const std::size_t k = next++;
            if (k >= pages.size())
                return;
            PageResult& result = results[k];
            auto bytes = std::make_shared<std::string>();
            const SysError error = readPage(tree.absolute(tree.entries[pages[k]].path), *bytes,
                                            result.stamp);
            if (error) {
                result.problem = "the page could not be read: " + error.description;
            } else {
                planner.plan(pages[k], *bytes, result);
                if (!result.edits.empty() && (kept += bytes->size()) <= options.keepBytes)
                    result.bytes = std::move(bytes);
            }
            ++done;
        }
    };
    unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, 8u);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(work, false);
    work(true);
    for (std::thread& helper : helpers)
        helper.join();
    if (stop) {
        plan.cancelled = true;
        return plan;
    }
    if (options.progress)
        options.progress(done.load(), pages.size());

    plan.pagesRead = pages.size();
    for (std::size_t k = 0; k < pages.size(); ++k) {
        PageResult& result = results[k];
        const Entry& entry = tree.entries[pages[k]];
        if (!result.problem.empty())
            plan.problems.push_back({entry.path, result.problem});
        for (std::string& url : result.broken)
            plan.broken.push_back({entry.path, std::move(url)});
        if (!result.mentions.empty())
            plan.scripts.push_back({entry.path, entry.kind != FileKind::Script,
                                    std::move(result.mentions)});
        if (!result.edits.empty())
            plan.pages.push_back({entry.path, result.references, std::move(result.edits),
                                  result.stamp, std::move(result.bytes)});
    }
    return plan;
}

}  // namespace nimbrel::site
