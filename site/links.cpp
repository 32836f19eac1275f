#include "site/links.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engine/case_rules.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/real_path.h"

namespace nimbrel::site {

namespace {

// The system gives up on a path after following this many links: so does the plan.
constexpr int kMaxLinks = 40;

// Where a path has got to: an entry of the site, or a real path outside it.
struct Place {
    int entry = 0;  // -1: outside
    std::string outside;
};

enum class Outcome {
    Inside,
    Outside,
    Nothing,  // a name that names nothing, or a file used as a folder
    Unread,   // through a folder of the site that could not be listed
    Loop,     // too many links on the way
};

// A name of the target that names an entry in another spelling than its new one.
struct Respelling {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string name;
};

class LinkResolver {
public:
    LinkResolver(const SiteTree& tree, const std::vector<std::string>& finalName)
        : tree_(tree), finalName_(finalName), realRoot_(realPathOf(tree.root))
    {
        if (realRoot_.empty())
            realRoot_ = tree.root;
    }

    // Where the target of the link `link` leads, reached in `at`; with `respellings`, the
    // names of the target that name entries in another spelling than their new one.
    Outcome follow(int link, Place& at, std::vector<Respelling>* respellings, int depth = 0)
    {
        if (depth > kMaxLinks)
            return Outcome::Loop;
        const std::string* target = targetOf(link);
        if (!target || target->empty())
            return Outcome::Nothing;
        at = (*target)[0] == '/' ? Place{-1, "/"} : Place{tree_.entries[link].parent, {}};
        const std::string_view path = *target;
        for (std::size_t start = 0; start < path.size();) {
            std::size_t slash = path.find('/', start);
            if (slash == std::string_view::npos)
                slash = path.size();
            const std::string_view name = path.substr(start, slash - start);
            const std::size_t begin = start;
            start = slash + 1;
            if (name.empty() || name == ".")
                continue;
            // A name followed by a separator must be a folder: a link there is followed.
            const bool last = slash == path.size();
            const Outcome outcome = step(at, name, last, depth);
            if (outcome != Outcome::Inside && outcome != Outcome::Outside)
                return outcome;
            const int named = stepped_;  // an entry of the site the name named, or -1
            if (named < 0)
                continue;
            if (respellings && finalName_[named] != name)
                respellings->push_back({begin, begin + name.size(), finalName_[named]});
            if (!last && tree_.entries[named].link) {
                const Outcome followed = follow(named, at, nullptr, depth + 1);
                if (followed != Outcome::Inside && followed != Outcome::Outside)
                    return followed;
            }
        }
        if (path.back() == '/' && at.entry >= 0 && !tree_.entries[at.entry].folder)
            return Outcome::Nothing;  // "page.html/"
        return at.entry >= 0 ? Outcome::Inside : Outcome::Outside;
    }

    // The link's target as it holds it; null when it cannot be read.
    const std::string* targetOf(int link)
    {
        auto known = targets_.find(link);
        if (known == targets_.end()) {
            std::string target;
            const bool read =
                !readLinkAt(AT_FDCWD, tree_.absolute(tree_.entries[link].path), target);
            known = targets_.emplace(link, read ? std::optional<std::string>(std::move(target))
                                                : std::nullopt).first;
        }
        return known->second ? &*known->second : nullptr;
    }

private:
    // One name down (or ".." up) from `at`. Inside, `stepped_` is the entry the name
    // named, which the caller follows when it is a link not at the end.
    Outcome step(Place& at, std::string_view name, bool last, int depth)
    {
        stepped_ = -1;
        if (at.entry < 0)
            return stepOutside(at, name, last, depth);
        return stepInside(at, name);
    }

    Outcome stepInside(Place& at, std::string_view name)
    {
        if (name == "..") {
            if (at.entry == 0)
                at = {-1, parentOf(realRoot_)};
            else
                at.entry = tree_.entries[at.entry].parent;
            return Outcome::Inside;
        }
        const Entry& folder = tree_.entries[at.entry];
        if (!folder.folder)
            return Outcome::Nothing;
        if (!folder.listed)
            return Outcome::Unread;
        const auto found = folder.byLowerName.find(LowerName(std::string(name)));
        if (found == folder.byLowerName.end())
            return Outcome::Nothing;
        int child = found->second.size() == 1 ? found->second.front() : -1;
        for (int candidate : found->second)
            if (tree_.entries[candidate].name == name)
                child = candidate;
        if (child < 0)
            return Outcome::Nothing;  // two entries of a clash, neither spelt so
        at.entry = child;
        stepped_ = child;
        return Outcome::Inside;
    }

    // Outside the site the disk decides, as it will for the system; a path that comes
    // back into the site's folder goes on among its entries.
    Outcome stepOutside(Place& at, std::string_view name, bool last, int depth)
    {
        if (name == "..") {
            at.outside = parentOf(at.outside);
            if (at.outside.empty())
                at.outside = "/";
        } else {
            const std::string next = joinPath(at.outside, std::string(name));
            struct stat st {};
            if (::lstat(next.c_str(), &st) != 0)
                return Outcome::Nothing;
            if (S_ISLNK(st.st_mode) && !last) {
                if (depth >= kMaxLinks)
                    return Outcome::Loop;
                at.outside = realPathOf(next);
                if (at.outside.empty())
                    return Outcome::Nothing;
            } else {
                at.outside = next;
            }
        }
        return enter(at) ? Outcome::Inside : Outcome::Outside;
    }

    // Whether `at`, outside, is the site's folder or lies in it; if so it becomes the
    // entry there. A real path names each entry in its exact spelling.
    bool enter(Place& at)
    {
        if (at.outside != realRoot_ && at.outside.rfind(realRoot_ + '/', 0) != 0)
            return false;
        int entry = 0;
        const std::string rest = at.outside.substr(realRoot_.size());
        for (std::size_t start = 1; start < rest.size();) {
            std::size_t slash = rest.find('/', start);
            if (slash == std::string::npos)
                slash = rest.size();
            const std::string name = rest.substr(start, slash - start);
            start = slash + 1;
            const Entry& folder = tree_.entries[entry];
            const auto found = folder.byLowerName.find(LowerName(name));
            int child = -1;
            if (found != folder.byLowerName.end())
                for (int candidate : found->second)
                    if (tree_.entries[candidate].name == name)
                        child = candidate;
            if (child < 0)
                return false;  // not listed (made since the walk): taken as outside
            entry = child;
        }
        at = {entry, {}};
        return true;
    }

    const SiteTree& tree_;
    const std::vector<std::string>& finalName_;
    std::string realRoot_;
    std::unordered_map<int, std::optional<std::string>> targets_;
    int stepped_ = -1;
};

std::string withRespellings(const std::string& target, const std::vector<Respelling>& respellings)
{
    std::string out;
    std::size_t at = 0;
    for (const Respelling& r : respellings) {
        out.append(target, at, r.begin - at);
        out += r.name;
        at = r.end;
    }
    out.append(target, at, std::string::npos);
    return out;
}

const char* leftReason(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Outside:
        return "its target lies outside the site";
    case Outcome::Unread:
        return "its target lies in a folder that could not be read";
    case Outcome::Loop:
        return "its target passes through too many links";
    default:
        return "its target names nothing";
    }
}

}  // namespace

void planLinks(const SiteTree& tree, const std::vector<std::string>& finalName, Plan& plan)
{
    LinkResolver resolver(tree, finalName);
    for (std::size_t i = 1; i < tree.entries.size(); ++i) {
        const Entry& entry = tree.entries[i];
        if (!entry.link)
            continue;
        const int link = static_cast<int>(i);
        const std::string* target = resolver.targetOf(link);
        if (!target) {
            if (!entry.hidden)
                plan.leftLinks.push_back({entry.path, {}, "its target cannot be read"});
            continue;
        }
        Place at;
        std::vector<Respelling> respellings;
        const Outcome outcome = resolver.follow(link, at, &respellings);
        const bool respell =
            (outcome == Outcome::Inside || outcome == Outcome::Outside) && !respellings.empty();
        // Hidden entries are never changed: such a link is only named when it will break.
        if (entry.hidden) {
            if (respell)
                plan.leftLinks.push_back(
                    {entry.path, *target,
                     "it is hidden, and hidden entries are never changed, but its target "
                     "names entries that are renamed"});
        } else if (respell)
            plan.links.push_back({entry.path, *target, withRespellings(*target, respellings)});
        else if (outcome != Outcome::Inside)
            plan.leftLinks.push_back({entry.path, *target, leftReason(outcome)});
    }
}

}  // namespace nimbrel::site
