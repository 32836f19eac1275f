#include "site/site_run.h"

#include <sys/stat.h>

#include <utility>

#include "journal/journal.h"
#include "platform/new_file.h"
#include "platform/paths.h"
#include "platform/real_path.h"

namespace nimbrel::site {

const char* const kSaveRedirectsCommand = "Save Redirects";

std::shared_ptr<SiteRun> SiteRun::make(std::shared_ptr<SiteFace> face, const std::string& given,
                                       const Settings& settings)
{
    return std::shared_ptr<SiteRun>(new SiteRun(std::move(face), given, settings));
}

SiteRun::SiteRun(std::shared_ptr<SiteFace> face, const std::string& given,
                 const Settings& settings)
    : faceHeld_(std::move(face)), face_(*faceHeld_), given_(given), settings_(settings), plan_(std::make_shared<Plan>()),
      result_(std::make_shared<ApplyResult>())
{
}

void SiteRun::start()
{
    auto self = shared_from_this();
    face_.work(SiteFace::Step::Plan, [self](WorkProgress& progress) { self->readSite(progress); },
               [self](bool returned) { self->planned(returned); });
}

void SiteRun::makeInSite(NewFile file) { newFile_ = std::move(file); }

// On the work's side: the guard, the lock, the plan.
void SiteRun::readSite(WorkProgress& progress)
{
    guarded_ = guardSiteFolder(given_, settings_.pagesRequired);
    if (!guarded_.refusal.empty()) {
        refusal_ = guarded_.refusal;
        return;
    }
    if (guarded_.noPage) {
        refusal_ = given_ +
                   " holds no page (.htm, .html, .xhtml, .shtml), so it does not look like a "
                   "website's folder. Add --yes to go on all the same.";
        return;
    }
    refusal_ = face_.checkFolder(guarded_.folder);
    if (!refusal_.empty())
        return;
    // One run at a time in a folder: refused at once, before the site is read, and held
    // until the changes are made or given up.
    if (!settings_.dryRun) {
        lock_.emplace(guarded_.folder, kSiteCommand);
        if (lock_->refused()) {
            refusal_ = lock_->refusal();
            lock_.reset();
            return;
        }
    }
    PlanOptions options;
    options.siteUrl = settings_.siteUrl;
    options.progress = [&progress](std::size_t done, std::size_t total) {
        progress.report(done, total,
                        "Reading pages: " + std::to_string(done) + " of " + std::to_string(total));
    };
    options.cancelled = [&progress] { return progress.cancelRequested(); };
    // A dry run writes nothing: the pages it read need not be kept for writing.
    if (settings_.dryRun)
        options.keepBytes = 0;
    // Nothing will be asked: each page's new file is made while its bytes are at hand.
    else if (settings_.applyAtOnce)
        options.makeAhead = makePagesAhead();
    *plan_ = makePlan(guarded_.folder, options);
    if (plan_->cancelled)
        lock_.reset();
}

void SiteRun::planned(bool returned)
{
    if (!returned) {
        face_.planStopped(true);
        return;
    }
    if (!refusal_.empty()) {
        face_.refused(refusal_);
        return;
    }
    if (plan_->cancelled) {
        face_.planStopped(false);
        return;
    }
    if (settings_.dryRun) {
        face_.planOnly(*plan_);
        return;
    }
    auto self = shared_from_this();
    face_.confirm(plan_, [self](bool apply) { self->confirmed(apply); });
}

void SiteRun::confirmed(bool apply)
{
    if (!apply) {
        lock_.reset();
        return;
    }
    auto self = shared_from_this();
    face_.work(SiteFace::Step::Apply, [self](WorkProgress& progress) { self->applyNow(progress); },
               [self](bool returned) {
                   if (returned)
                       self->face_.report(*self->plan_, *self->result_);
                   else
                       self->face_.applyLetGo();
               });
}

// On the work's side: the changes, and the file inside the site through the same journal.
void SiteRun::applyNow(WorkProgress& progress)
{
    ApplyOptions options;
    options.lockHeld = true;
    options.skipUnreadable = settings_.skipUnreadable || skipUnreadable_;
    options.progress = [&progress](const ApplyStatus& status) {
        progress.report(status.pagesDone + status.renamesDone,
                        status.pagesTotal + status.renamesTotal,
                        "Pages written: " + std::to_string(status.pagesDone) + " of " +
                            std::to_string(status.pagesTotal) + ", entries renamed: " +
                            std::to_string(status.renamesDone) + " of " +
                            std::to_string(status.renamesTotal));
    };
    options.cancelled = [&progress] { return progress.cancelRequested(); };
    options.newFile = newFile_;
    *result_ = applyPlan(*plan_, options);
    lock_.reset();
}

FilePlace placeOf(const std::string& file, const std::string& siteFolder)
{
    FilePlace place;
    const std::size_t slash = file.rfind('/');
    const std::string folder = realPathOf(slash == std::string::npos ? "."
                                          : slash == 0                ? "/"
                                                                      : file.substr(0, slash));
    if (folder.empty())
        return place;
    place.path = joinPath(folder, file.substr(slash == std::string::npos ? 0 : slash + 1));
    place.insideSite = folder == siteFolder || folder.rfind(siteFolder + '/', 0) == 0;
    return place;
}

std::string redirectBytes(const Plan& plan, const std::vector<std::string>& failed,
                          RedirectFormat format, const std::string& baseUrl, std::size_t* count)
{
    const std::vector<Redirect> redirects = redirectsOf(plan, failed);
    if (count)
        *count = redirects.size();
    return redirectFile(format, redirects, baseUrl);
}

std::vector<std::string> failedPaths(const ApplyResult& result)
{
    std::vector<std::string> failed;
    for (const ApplyFailure& failure : result.failures)
        failed.push_back(failure.path);
    return failed;
}

std::string makeFileAsRun(const std::string& folder, const std::string& path,
                          const std::string& bytes, const std::string& command)
{
    const journal::FolderLock lock(folder, command);
    if (lock.refused())
        return lock.refusal();
    // A file that is there already is refused before anything is recorded, so that no
    // run is left that made nothing.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return "it exists already";
    journal::Recorder recorder(folder, command);
    if (!recorder.on())
        return "the journal could not be written: " + recorder.problem();
    const std::string temporary = recorder.temporaryName();
    if (!recorder.willCreate(path, journal::Recorder::Fingerprint::of(bytes), temporary) ||
        !recorder.flush())
        return "the journal could not be written";
    const SysError error = writeNewFile(path, bytes, temporary);
    recorder.finish();
    return error ? error.description : std::string();
}

}  // namespace nimbrel::site
