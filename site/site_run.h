#pragma once
// One site-mode run, the same for the command line and the window. Its steps, in order:
// the guard (site_guard.h); the folder's lock, taken before the site is read and held until
// the changes are made or given up; the plan; the face's confirmation (a question on a
// terminal, the preview in the window); the apply; the redirect file inside the site, made
// through the run's journal; the report. A face supplies only its own way of running long
// work, asking and showing (SiteFace); the order and the rules are the run's.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "journal/folder_lock.h"
#include "site/apply.h"
#include "site/plan.h"
#include "site/redirects.h"
#include "site/site_guard.h"

namespace nimbrel::site {

// Progress and stopping of long work, as the face shows and offers them.
class WorkProgress {
public:
    virtual ~WorkProgress() = default;
    virtual void report(std::size_t done, std::size_t total, const std::string& text) = 0;
    virtual bool cancelRequested() = 0;
};

// What a face does for a run. Every call but work's `work` comes on the face's own thread.
class SiteFace {
public:
    enum class Step { Plan, Apply };
    virtual ~SiteFace() = default;

    // Runs `work` where the face runs long work (a thread of its own, or right here), then
    // `then` on the face's thread: true once `work` has returned; false when the face let
    // go of it first (it may still run; nothing it fills in is to be read).
    virtual void work(Step step, std::function<void(WorkProgress&)> work,
                      std::function<void(bool returned)> then) = 0;
    // The face's own check once the guard has passed `folder` (its real path), before the
    // lock is taken; runs where `work` runs. A message refuses the run.
    virtual std::string checkFolder(const std::string& folder) { (void)folder; return {}; }
    // The guard or the lock refused the folder: nothing was read, nothing changed.
    virtual void refused(const std::string& message) = 0;
    // Reading the site stopped before its end (asked to, or let go of): nothing changed.
    virtual void planStopped(bool letGo) = 0;
    // A dry run's plan, to show; the run ends here.
    virtual void planOnly(const Plan& plan) { (void)plan; }
    // The plan, to show and ask about: answer(true) applies it, answer(false) gives it up
    // (the lock is let go; the face says so itself).
    virtual void confirm(const std::shared_ptr<const Plan>& plan,
                         std::function<void(bool apply)> answer) = 0;
    // The apply was let go of before it ended: it goes on by itself, and undoes itself when
    // it was asked to stop.
    virtual void applyLetGo() = 0;
    // What the apply did.
    virtual void report(const Plan& plan, const ApplyResult& result) = 0;
};

class SiteRun : public std::enable_shared_from_this<SiteRun> {
public:
    struct Settings {
        bool dryRun = false;         // read and show the plan; no lock, no change
        bool pagesRequired = false;  // a folder without a page is refused
        bool applyAtOnce = false;    // nothing will be asked: pages are made while read
        std::string siteUrl;         // where the site is served (PlanOptions::siteUrl)
        // Apply although pages could not be read (Plan::unreadPages()); without it, or
        // skipUnreadable() before the confirmation's answer, such a plan changes nothing.
        bool skipUnreadable = false;
    };

    // `given`: the folder as the user named it. The run keeps `face` while it lasts.
    static std::shared_ptr<SiteRun> make(std::shared_ptr<SiteFace> face, const std::string& given,
                                         const Settings& settings);
    // Runs the steps. Returns once the face's first work has been handed over: at once for
    // a face that works on a thread, at the end for one that works right here.
    void start();

    // Until the apply: the file the run makes inside the site once its changes are made,
    // recorded in its journal, so that undo removes it. Replaces one set before.
    void makeInSite(NewFile file);
    // Until the apply: the user chose to change the site although pages could not be read.
    void skipUnreadable() { skipUnreadable_ = true; }
    bool makesFileInSite() const { return newFile_.has_value(); }

    // Once the guard has passed it: the folder's real path.
    const std::string& folder() const { return guarded_.folder; }
    // The plan, once read (empty before, and when the guard or the lock refused).
    std::shared_ptr<const Plan> plan() const { return plan_; }
    // Whether the site was read to its end, so that there is a plan to show. For the work
    // of the plan's step, once it has read the site.
    bool planMade() const { return refusal_.empty() && !plan_->cancelled && !settings_.dryRun; }

private:
    SiteRun(std::shared_ptr<SiteFace> face, const std::string& given, const Settings& settings);
    void readSite(WorkProgress& progress);
    void planned(bool returned);
    void confirmed(bool apply);
    void applyNow(WorkProgress& progress);

    const std::shared_ptr<SiteFace> faceHeld_;
    SiteFace& face_;
    const std::string given_;
    const Settings settings_;
    bool skipUnreadable_ = false;
    Guarded guarded_;
    std::string refusal_;
    std::optional<journal::FolderLock> lock_;
    std::shared_ptr<Plan> plan_;
    std::optional<NewFile> newFile_;
    std::shared_ptr<ApplyResult> result_;
};

// Where a file the user names lies: its absolute path with its folder's real path, and
// whether that is inside `siteFolder` (a real path). Empty when its folder does not exist.
struct FilePlace {
    std::string path;
    bool insideSite = false;
};
FilePlace placeOf(const std::string& file, const std::string& siteFolder);

// The redirect file's bytes for a plan less the renames in `failed`, and how many redirects
// it holds.
std::string redirectBytes(const Plan& plan, const std::vector<std::string>& failed,
                          RedirectFormat format, const std::string& baseUrl,
                          std::size_t* count = nullptr);

// The paths (relative to the site) of what a run did not rename.
std::vector<std::string> failedPaths(const ApplyResult& result);

// The words the journal and the undo question use for a file saved inside a site after its
// run.
extern const char* const kSaveRedirectsCommand;

// Makes the new file `path` (absolute, inside `folder`) with `bytes` as a run of its own over
// `folder`, recorded before it is written, so that undo removes it unless it was changed
// since. Never replaces a file. Empty when it was made; otherwise why not (the folder's
// lock refused, the file exists, the journal or the file could not be written), and
// nothing was made.
std::string makeFileAsRun(const std::string& folder, const std::string& path,
                          const std::string& bytes, const std::string& command);

}  // namespace nimbrel::site
