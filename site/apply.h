#pragma once
// Carrying out a site-mode plan: every change recorded in the journal (and flushed) before
// it is made, pages rewritten and links given their new targets first (their paths in the
// plan are the old ones), then the renames, children before their folders. Progress is reported and the run can be
// cancelled: a cancelled run is undone through its journal.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "site/page_io.h"
#include "site/plan.h"

namespace nimbrel::site {

// The words the journal and the undo question use for a site-mode run.
extern const char* const kSiteCommand;

// A page's new file, made before applying comes to it, with the fingerprints the journal
// records. A file without a name: it changes nothing, and vanishes when it is not used.
struct MadePage {
    std::optional<PendingPage> file;
    journal::Recorder::Fingerprint original;
    journal::Recorder::Fingerprint replacement;
};

// What PlanOptions::makeAhead is for a plan that is applied as soon as it is made: each
// page's new file is made while the plan has the page's bytes at hand, so that the bytes
// are neither kept nor read again, as long as the limit of open files leaves room. Where
// the file system cannot make a file without a name, nothing is made ahead.
MakePageAhead makePagesAhead();

struct ApplyStatus {
    std::size_t pagesDone = 0;  // rewritten or failed
    std::size_t pagesTotal = 0;
    std::size_t renamesDone = 0;
    std::size_t renamesTotal = 0;
    std::size_t changes = 0;    // pages written plus entries renamed so far
};

struct ApplyResult;

// A file the run makes inside the site once every change is made (the redirects for the
// old addresses): recorded in the journal before it is written, so that undo removes it.
struct NewFile {
    // Absolute, as it is before the run: a folder above it that the run renames takes it
    // along.
    std::string path;
    // Its bytes, from what the run did; nothing: no file is made.
    std::function<std::optional<std::string>(const ApplyResult&)> contents;
};

struct ApplyOptions {
    // Called on the calling thread after every change and every failure.
    std::function<void(const ApplyStatus&)> progress;
    // Asked before every change; true stops the run and undoes what it did.
    std::function<bool()> cancelled;
    // The caller holds the lock of the plan's folder (journal::FolderLock); otherwise
    // applyPlan takes it, and a run refused there changes nothing.
    bool lockHeld = false;
    std::optional<NewFile> newFile;
    // Apply a plan that lists pages which could not be read (Plan::unreadPages()); those
    // pages may then link old names. Without it such a plan changes nothing.
    bool skipUnreadable = false;
};

struct ApplyFailure {
    std::string path;    // relative to the site's folder
    std::string reason;
};

struct ApplyResult {
    std::size_t renamed = 0;
    std::size_t pagesRewritten = 0;
    std::size_t referencesChanged = 0;
    std::size_t linksRewritten = 0;
    std::vector<ApplyFailure> failures;  // pages and entries left as they were, and why
    // Pages rewritten whose mode the volume did not keep (a share that refuses modes).
    std::vector<ApplyFailure> notKept;
    // The journal could not be made or written: nothing (more) was changed. Empty when it
    // worked.
    std::string journalProblem;
    // Another run holds the folder: nothing was changed, and this says which run.
    std::string refused;
    std::string newFile;         // where options.newFile was made, when it was
    std::string newFileProblem;  // why it was not, when it was wanted
    bool cancelled = false;
    // The plan lists pages that could not be read and ApplyOptions::skipUnreadable was not
    // given: nothing was changed.
    bool stoppedByUnread = false;
    journal::UndoResult undo;  // when cancelled: what undoing the done part gave
};

// Carries out `plan` (made by makePlan and not cancelled). A page changed since the plan
// read it, a page that is read-only or cannot be replaced, a link whose target changed
// since, and an entry that cannot be renamed are failures; everything else is still done. A cancelled run is undone by its
// own journal.
ApplyResult applyPlan(const Plan& plan, const ApplyOptions& options = {});

}  // namespace nimbrel::site
