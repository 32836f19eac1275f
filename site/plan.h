#pragma once
// The plan of a site-mode run: every rename and every page rewrite that making a site's
// names lower case takes, with what cannot be done. Plain data, made before anything
// changes: the dry run prints it, a preview shows it, applyPlan carries it out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "site/page_stamp.h"
#include "platform/volume_facts.h"

namespace nimbrel::site {

struct PlannedRename {
    std::string from;  // the entry's path relative to the site's folder, as it is now
    std::string to;    // its path once the whole plan is done (its folders renamed too)
    bool folder = false;
};

// One reference's new bytes: `length` bytes at `offset` of the page become `text`.
struct Edit {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string text;
};

// `original` with `edits` (in page order, none overlapping) made.
std::string withEdits(std::string_view original, const std::vector<Edit>& edits);
// The same into `out` (emptied first), whose room is used again.
void withEdits(std::string_view original, const std::vector<Edit>& edits, std::string& out);

// A page's new file made while the plan was being made (see PlanOptions::makeAhead);
// defined where plans are applied.
struct MadePage;

struct PageRewrite {
    std::string path;       // relative to the site's folder, as it is now
    std::size_t references = 0;  // references whose path changes
    std::vector<Edit> edits;     // in page order, not overlapping
    PageStamp stamp;
    // The page's bytes as read, kept so that applying needs no second read; null when the
    // plan's memory budget was spent (the page is then read again and checked against
    // `stamp`).
    std::shared_ptr<const std::string> original;
    // The page's new file, made (without a name) from the bytes as read, when the plan was
    // made to be applied at once; applying takes it. Null otherwise.
    std::shared_ptr<MadePage> made;
};

// Entries of one folder whose names lower to the same name: none of them is renamed.
struct Clash {
    std::vector<std::string> paths;  // relative to the site's folder, two or more
};

// Where a reference starts in its page: line and column from 1, the column counted in
// characters (UTF-8 pages) or bytes (pages in an 8-bit encoding).
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

struct BrokenReference {
    std::string page;       // relative to the site's folder
    std::string reference;  // as the page writes it (character references decoded)
    TextPosition at = {};
};

// A script that names a renamed entry in a spelling that is not its new one, where the
// meaning is not certain: a string built at run time, a literal that names nothing or (in
// a .js file) different entries for the pages that load it, a script no page loads, a
// script that cannot be read as one. Those are not rewritten: the user checks them.
struct ScriptWarning {
    std::string path;              // the .js file, or the page holding the <script>
    bool inlineScript = false;     // in a page: a <script> block, an event handler, a
                                   // javascript: address
    std::vector<std::string> names;  // the literals (or, for a script that cannot be
                                     // read, the names) as the script spells them
    std::vector<std::size_t> lines;  // the line of each, from 1 (0: not known)
};

// A file of the site's server configuration (.htaccess and other hidden files) that names
// renamed entries: never changed, listed for the user to check by hand.
struct ServerConfigWarning {
    std::string path;
    std::vector<std::string> names;  // as the file spells them
    std::vector<std::size_t> lines;
};

// A symbolic link of the site whose target names entries of the site in another spelling
// than the one they will have: it is given a new target, each of those names in its new
// spelling and every other byte as it was (a relative target stays relative).
struct LinkRewrite {
    std::string path;       // the link, relative to the site's folder, as it is now
    std::string target;     // as the link holds it now
    std::string newTarget;
};

// A symbolic link whose target is left as it is: it lies outside the site, or names
// nothing (see links.h). Listed for the user, not a failure: the run leaves the link as it
// found it, working or not.
struct LeftLink {
    std::string path;
    std::string target;
    std::string reason;
};

// Something that could not be read or planned (a folder that cannot be listed, a page that
// cannot be read): a failure of the run.
struct PlanProblem {
    std::string path;
    std::string reason;
    // A page (or a folder of pages) that could not be read: what it links is unknown, so a
    // run would leave it linking old names. Such a plan is not applied unless asked to.
    bool unread = false;
};

struct Plan {
    std::string root;  // the site's folder, absolute
    std::vector<PlannedRename> renames;  // children before their folders
    std::vector<PageRewrite> pages;      // pages whose references change
    std::vector<Clash> clashes;
    std::vector<BrokenReference> broken;
    std::vector<ScriptWarning> scripts;
    std::vector<ServerConfigWarning> serverConfigs;
    std::vector<PlanProblem> problems;
    std::vector<LinkRewrite> links;     // symbolic links given a new target
    std::vector<LeftLink> leftLinks;
    std::size_t entries = 0;     // entries below the site's folder
    std::size_t pagesRead = 0;   // pages and scripts read
    bool cancelled = false;      // planning was stopped: the plan is incomplete
    VolumeFacts volume;          // what the site's volume is

    std::size_t referencesChanged() const;
    // The problems of pages and folders that could not be read (PlanProblem::unread).
    std::vector<PlanProblem> unreadPages() const;
    // Whether applying the plan changes anything at all.
    bool changesAnything() const { return !renames.empty() || !pages.empty() || !links.empty(); }
};

// See PlanOptions::makeAhead.
using MakePageAhead = std::function<std::shared_ptr<MadePage>(
    const std::string& path, std::string_view original, std::string_view replacement,
    const PageStamp& stamp)>;

struct PlanOptions {
    // Called on the calling thread now and then while pages are read.
    std::function<void(std::size_t pagesRead, std::size_t pagesTotal)> progress;
    // Asked now and then; true stops the planning (the plan comes back cancelled).
    std::function<bool()> cancelled;
    unsigned threads = 0;  // reading and scanning threads; 0: one per processor
    // How many bytes of page originals the plan may keep in memory.
    std::size_t keepBytes = std::size_t(64) << 20;
    // For a plan that is applied as soon as it is made: called on a reading thread for
    // each page to rewrite while its bytes are at hand (`path` absolute), with the new bytes
    // the plan proved, it makes the page's new file; null when it cannot (the page is then
    // kept or read again).
    MakePageAhead makeAhead;
    // Where the site is served ("https://example.com/docs/", as siteUrlOf gives it), or
    // empty: absolute addresses under it name the site's entries and are rewritten too.
    std::string siteUrl;
};

// Reads the whole tree below `root` (an absolute path to a folder) and plans the run. The
// plan does not depend on the number of threads. Changes nothing.
Plan makePlan(const std::string& root, const PlanOptions& options = {});

}  // namespace nimbrel::site
