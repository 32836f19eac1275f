#include "site/apply.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "journal/folder_lock.h"
#include "journal/journal_format.h"
#include "journal/rename_run.h"
#include "platform/links.h"
#include "platform/new_file.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "site/page_io.h"

namespace nimbrel::site {

const char* const kSiteCommand = "Make Site Case Safe";

namespace {

// How many intents are recorded before one flush, and then carried out. Each new page is
// an open file until it is in place, and three batches are open at once (one flushed and
// put in place while the next is prepared and the one after it made): 768 files, beside
// the replaced pages' handles still being closed. A desktop's usual soft limit of 1024 a
// process is raised for the run (see roomForOpenFiles).
constexpr std::size_t kBatchPages = 256;
constexpr std::size_t kBatchBytes = std::size_t(32) << 20;
// How many folders the renames of one batch may hold open at once.
constexpr std::size_t kHeldFolders = 256;

// How many files a run may hold open: batches of new pages, and pages made ahead.
struct FileRoom {
    std::size_t batchPages = kBatchPages;  // pages a batch may hold
    std::size_t aheadPages = 0;            // pages whose new files a plan may make ahead
};

// Raises the soft limit of open files to 4,096 where the hard limit allows, so that the
// batches' open files never run into a desktop's soft limit of 1,024, and shares out the
// limit there is: three batches open at once, room left for everything else the process
// has open, and the rest for pages made ahead.
FileRoom roomForOpenFiles()
{
    constexpr rlim_t kWanted = 4096;
    constexpr rlim_t kOthers = 128;
    FileRoom room;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return room;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kWanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(kWanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t open = limit.rlim_cur == RLIM_INFINITY ? kWanted : std::min(limit.rlim_cur, kWanted);
    if (open < kOthers + 3 * kBatchPages)
        room.batchPages = std::max<std::size_t>(
            8, static_cast<std::size_t>(open > 2 * kOthers ? (open - kOthers) / 3 : 8));
    const rlim_t batches = kOthers + 3 * room.batchPages;
    room.aheadPages = open > batches + kOthers ? static_cast<std::size_t>(open - batches - kOthers) : 0;
    return room;
}

// A page's new file (at `path`, absolute) from its bytes as read and its new bytes.
void makePage(const std::string& path, std::string_view original, std::string_view replacement,
              unsigned mode, MadePage& made)
{
    made.original = journal::Recorder::Fingerprint::of(original);
    made.replacement = journal::Recorder::Fingerprint::of(replacement);
    made.file.reset();
    made.file.emplace(path, replacement, mode);
}

// The same from the plan's edits, made in a buffer of the thread's own: a new buffer for
// each page would be memory the system must hand out and clear again each time.
void makePage(const std::string& path, std::string_view original, const std::vector<Edit>& edits,
              unsigned mode, MadePage& made)
{
    thread_local std::string replacement;
    withEdits(original, edits, replacement);
    makePage(path, original, std::string_view(replacement), mode, made);
}

// The pages of clashes, such as Index.html beside index.HTML, by their paths. On a volume
// that ignores case either name may lead to the other file: such a page is never written.
std::unordered_map<std::string, std::string> clashingPages(const Plan& plan)
{
    std::unordered_map<std::string, std::string> partner;
    if (!plan.volume.ignoresCase)
        return partner;
    for (const Clash& clash : plan.clashes)
        for (const std::string& path : clash.paths)
            for (const std::string& other : clash.paths)
                if (other != path) {
                    partner.emplace(path, lastNameOf(other));
                    break;
                }
    return partner;
}

class Applier {
public:
    Applier(const Plan& plan, const ApplyOptions& options, ApplyResult& result,
            std::size_t batchPages)
        : plan_(plan), options_(options), result_(result), batchPages_(batchPages),
          recorder_(plan.root, kSiteCommand), clashing_(clashingPages(plan))
    {
        status_.pagesTotal = plan.pages.size();
        status_.renamesTotal = plan.renames.size();
    }

    void run()
    {
        if (!recorder_.on()) {
            result_.journalProblem = recorder_.problem();
            return;
        }
        rewritePages();
        relinkAll();
        for (std::size_t first = 0; first < plan_.renames.size() && going();)
            first = renameEntries(first);
        makeNewFile();
        recorder_.finish();
    }

    const std::string& runId() const { return recorder_.id(); }
    bool recorded() const { return result_.journalProblem.empty() && recorder_.problem().empty(); }

private:
    struct Prepared {
        const PageRewrite* page;
        unsigned mode;
        bool linked;  // the old file lives on in the journal: replacing it frees nothing
        std::string temporary;  // the new file's name until it is in the page's place
    };

    bool going()
    {
        if (!result_.journalProblem.empty() || result_.cancelled)
            return false;
        if (options_.cancelled && options_.cancelled())
            result_.cancelled = true;
        return !result_.cancelled;
    }

    void changed()
    {
        ++status_.changes;
        if (options_.progress)
            options_.progress(status_);
    }

    void fail(const std::string& path, const std::string& reason)
    {
        result_.failures.push_back({path, reason});
        if (options_.progress)
            options_.progress(status_);
    }

    // The recorder is off: the run stops, with its reason.
    void journalFailed()
    {
        result_.journalProblem = recorder_.problem().empty()
                                     ? std::string("the journal could not be written")
                                     : recorder_.problem();
    }

    bool flush()
    {
        if (recorder_.flush())
            return true;
        journalFailed();
        return false;
    }

    // A batch of pages: checked, their intents recorded, their new files written (without
    // a name yet: nothing of the site has changed).
    struct Batch {
        std::vector<Prepared> prepared;
        std::vector<PendingPage> pending;
        std::size_t end = 0;  // the first page after the batch
    };

    // Reads what the plan did not keep, checks that the page is as the plan read it and
    // can be written, and records the intent. False: a failure, reported.
    bool prepare(const PageRewrite& page, MadePage& made, Batch& batch)
    {
        const std::string path = plan_.root + '/' + page.path;
        const auto clash = clashing_.find(page.path);
        if (clash != clashing_.end()) {
            fail(page.path, "its name differs only in case from " + clash->second +
                                " beside it, and this volume ignores case, so either name may "
                                "lead to the other file; it is left as it is");
            return false;
        }
        PageStamp now;
        std::string reread;
        // Read again only where the plan kept neither the bytes nor the new file.
        const bool readNow = !page.original && !made.file;
        SysError error = readNow ? readPage(path, reread, now) : stampOf(path, now);
        if (error) {
            fail(page.path, "the page could not be read: " + error.description);
            return false;
        }
        if (!sameFile(now, page.stamp, plan_.volume.stableInodes)) {
            fail(page.path, "the page was changed after it was read; it is left as it is");
            return false;
        }
        if ((now.mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
            fail(page.path, "the page is read-only; it is left as it is");
            return false;
        }
        const std::string* original = page.original ? page.original.get()
                                      : readNow     ? &reread
                                                    : nullptr;
        if (!made.file || now.mode != page.stamp.mode) {
            if (!original && !(original = readBack(page, path, made, reread)))
                return false;
            makePage(path, *original, page.edits, now.mode, made);
        }
        // The page's old file is kept by the journal as it is (a link), or copied.
        std::string temporary = recorder_.temporaryName();
        const journal::Recorder::Stamp stamp{now.size, now.mtimeNs, now.inode};
        std::string_view bytes = original ? std::string_view(*original) : std::string_view();
        journal::Recorder::Kept kept = recorder_.willReplace(
            path, original ? &bytes : nullptr, made.original, made.replacement, stamp, temporary);
        if (kept == journal::Recorder::Kept::NotAtHand) {
            if (!(original = readBack(page, path, made, reread)))
                return false;
            bytes = *original;
            kept = recorder_.willReplace(path, &bytes, made.original, made.replacement, stamp,
                                         temporary);
        }
        switch (kept) {
        case journal::Recorder::Kept::Linked:
        case journal::Recorder::Kept::Copied:
            break;
        case journal::Recorder::Kept::Changed:
            fail(page.path, "the page was changed after it was read; it is left as it is");
            return false;
        case journal::Recorder::Kept::Failed:
        case journal::Recorder::Kept::NotAtHand:
            journalFailed();
            return false;
        }
        batch.prepared.push_back(
            {&page, now.mode, kept == journal::Recorder::Kept::Linked, std::move(temporary)});
        batch.pending.push_back(std::move(*made.file));
        return true;
    }

    // The page's bytes read again for a page whose new file was made while it was planned:
    // they must be the bytes it was made from. Null: a failure, reported.
    const std::string* readBack(const PageRewrite& page, const std::string& path,
                                const MadePage& made, std::string& bytes)
    {
        PageStamp now;
        if (const SysError error = readPage(path, bytes, now)) {
            fail(page.path, "the page could not be read: " + error.description);
            return nullptr;
        }
        const journal::Recorder::Fingerprint print = journal::Recorder::Fingerprint::of(bytes);
        if (!sameFile(now, page.stamp, plan_.volume.stableInodes) || print.size != made.original.size ||
            print.digest != made.original.digest) {
            fail(page.path, "the page was changed after it was read; it is left as it is");
            return nullptr;
        }
        return &bytes;
    }

    // The new files of the pages from `first` that the plan kept, made on both processors:
    // most of the time goes to copying bytes and to the kernel making files.
    void makeAhead(std::size_t first, std::vector<MadePage>& made) const
    {
        auto run = [&](std::size_t from, std::size_t step) {
            for (std::size_t n = from; n < made.size(); n += step) {
                const PageRewrite& page = plan_.pages[first + n];
                if (page.made && page.made->file) {
                    // Applying takes the file made while the plan was made.
                    made[n].file.emplace(std::move(*page.made->file));
                    page.made->file.reset();
                    made[n].original = page.made->original;
                    made[n].replacement = page.made->replacement;
                } else if (page.original) {
                    makePage(plan_.root + '/' + page.path, *page.original, page.edits,
                             page.stamp.mode, made[n]);
                }
            }
        };
        if (made.size() < 8 || std::thread::hardware_concurrency() < 2) {
            run(0, 1);
            return;
        }
        std::thread helper(run, 1, 2);
        run(0, 2);
        helper.join();
    }

    // The new files of the next batch, made on other threads while this one records the
    // intents of the batch before it, waits for the flush and puts the pages in place.
    // Files without a name change nothing of the site.
    struct Ahead {
        std::size_t first = 0;
        std::size_t end = 0;
        std::vector<MadePage> made;
        std::thread maker;
        ~Ahead() { wait(); }
        void wait()
        {
            if (maker.joinable())
                maker.join();
        }
    };

    void makeNext(Ahead& ahead, std::size_t first)
    {
        std::size_t bytes = 0;
        std::size_t k = first;
        for (; k < plan_.pages.size() && k - first < batchPages_ && bytes < kBatchBytes; ++k)
            bytes += plan_.pages[k].stamp.size;
        ahead.first = first;
        ahead.end = k;
        ahead.made = std::vector<MadePage>(k - first);
        if (k > first)
            ahead.maker = std::thread([this, &ahead] { makeAhead(ahead.first, ahead.made); });
    }

    // The batch whose new files `ahead` was making; the one after it is started meanwhile.
    Batch prepareBatch(Ahead& ahead)
    {
        ahead.wait();
        Batch batch;
        batch.end = ahead.end;
        const std::size_t first = ahead.first;
        std::vector<MadePage> made = std::move(ahead.made);
        if (batch.end < plan_.pages.size() && going())
            makeNext(ahead, batch.end);
        for (std::size_t n = 0; n < made.size(); ++n) {
            if (!prepare(plan_.pages[first + n], made[n], batch)) {
                if (!result_.journalProblem.empty())
                    return {{}, {}, plan_.pages.size()};
                ++status_.pagesDone;
            }
        }
        return batch;
    }

    // Every batch's new files are made durable with the journal, where it shares the
    // site's volume by one flush of the volume, and only then put in their pages' place.
    // The flush is mostly the disk writing the new bytes: the next batch is prepared
    // meanwhile.
    void rewritePages()
    {
        Ahead ahead;
        makeNext(ahead, 0);
        Batch current = prepareBatch(ahead);
        while (going() && (!current.prepared.empty() || current.end < plan_.pages.size())) {
            if (current.prepared.empty()) {
                current = prepareBatch(ahead);
                continue;
            }
            bool flushVolumeFirst = false;
            for (const PendingPage& page : current.pending)
                flushVolumeFirst = flushVolumeFirst || page.needsVolumeFlush();
            const auto mark =
                flushVolumeFirst ? recorder_.writeForVolumeFlush(plan_.root) : std::nullopt;
            if (!mark && !flush())
                return;
            SysError flushed;
            std::thread flusher;
            if (flushVolumeFirst)
                flusher = std::thread([&] { flushed = flushVolume(plan_.root + "/."); });
            Batch next = current.end < plan_.pages.size() && going()
                             ? prepareBatch(ahead)
                             : Batch{{}, {}, plan_.pages.size()};
            if (flusher.joinable())
                flusher.join();
            if (mark && !flushed)
                recorder_.volumeFlushed(*mark);
            // The volume's flush failed: the journal must be durable on its own before any
            // page of the batch goes in place.
            if (mark && flushed && !flush())
                return;
            if (!commitBatch(current, flushed))
                return;  // the new files not yet in place vanish
            current = std::move(next);
        }
    }

    // Puts the batch's pages in place. Every intent is durable and every new file flushed,
    // so the order among them does not matter: the second half of a large batch goes on a
    // thread of its own (most of the time is the file system's, mostly in other folders),
    // and what it did is reported on this thread once it is done, so that failures keep
    // the batch's order. False: the run stops.
    bool commitBatch(Batch& batch, const SysError& flushed)
    {
        const std::size_t count = batch.prepared.size();
        std::vector<SysError> errors(count);
        std::vector<std::string> modesNotKept(count);
        std::vector<char> done(count, 0);
        std::atomic<bool> stop{false};
        auto put = [&](std::size_t n) {
            PendingPage& pending = batch.pending[n];
            SysError error = pending.error();
            if (!error && flushed && pending.needsVolumeFlush())
                error = flushed;
            int replaced = -1;
            if (!error) {
                PendingPage::Placing placing;
                placing.temporary = batch.prepared[n].temporary;
                if (!plan_.volume.replacesInOneStep)
                    placing.backup = journal::format::backupName(placing.temporary);
                placing.read = &batch.prepared[n].page->stamp;
                placing.inodes = plan_.volume.stableInodes;
                error = pending.commit(placing, batch.prepared[n].linked ? nullptr : &replaced);
            }
            closer_.close(replaced);
            if (!error && pending.modeNotKept() >= 0) {
                char modes[64];
                std::snprintf(modes, sizeof modes, " (%04o, not %04o)",
                              static_cast<unsigned>(pending.modeNotKept()), pending.mode() & 07777);
                modesNotKept[n] = std::string("its mode could not be kept: the volume does not "
                                              "allow it") + modes;
            }
            errors[n] = std::move(error);
            done[n] = 1;
        };
        const std::size_t half = count < 16 ? count : count / 2;
        std::thread helper;
        if (half < count)
            helper = std::thread([&] {
                for (std::size_t n = half; n < count && !stop; ++n)
                    put(n);
            });
        for (std::size_t n = 0; n < half && !stop; ++n) {
            if (!going()) {
                stop = true;
                break;
            }
            put(n);
            report(batch, n, errors[n], modesNotKept[n]);
        }
        if (helper.joinable()) {
            if (!stop && !going())
                stop = true;
            helper.join();
        }
        for (std::size_t n = half; n < count; ++n)
            if (done[n])
                report(batch, n, errors[n], modesNotKept[n]);
        return !stop;
    }

    void report(const Batch& batch, std::size_t n, const SysError& error,
                const std::string& modeNotKept)
    {
        const PageRewrite& page = *batch.prepared[n].page;
        if (!modeNotKept.empty())
            result_.notKept.push_back({page.path, modeNotKept});
        ++status_.pagesDone;
        if (error) {
            fail(page.path, "the page could not be written: " + error.description);
            return;
        }
        ++result_.pagesRewritten;
        result_.referencesChanged += page.references;
        changed();
    }

    // The links' new targets, all recorded and flushed first, then each put in place as a
    // new link renamed over the old one.
    void relinkAll()
    {
        if (plan_.links.empty() || !going())
            return;
        std::vector<std::string> temporaries;
        for (const LinkRewrite& link : plan_.links) {
            temporaries.push_back(recorder_.temporaryName());
            if (!recorder_.willRelink(joinPath(plan_.root, link.path), link.target,
                                      link.newTarget, temporaries.back())) {
                journalFailed();
                return;
            }
        }
        if (!flush())
            return;
        for (std::size_t k = 0; k < plan_.links.size() && going(); ++k) {
            const LinkRewrite& link = plan_.links[k];
            const std::string path = joinPath(plan_.root, link.path);
            const SysError error =
                retargetLinkAt(AT_FDCWD, path, link.target, link.newTarget,
                               joinPath(parentOf(path), temporaries[k]));
            if (error) {
                fail(link.path, error.number == ESTALE
                                    ? "the link was changed after it was read; it is left as it is"
                                    : "its target could not be changed to " + link.newTarget +
                                          ": " + error.description);
                continue;
            }
            ++result_.linksRewritten;
            changed();
        }
    }

    // The file the caller wants made once the changes are: its intent is durable before
    // the file has a name, so that undo finds it under either name.
    void makeNewFile()
    {
        if (!options_.newFile || !going())
            return;
        const std::optional<std::string> bytes = options_.newFile->contents(result_);
        if (!bytes)
            return;
        const std::string path = pathNow(options_.newFile->path);
        const std::string temporary = recorder_.temporaryName();
        if (!recorder_.willCreate(path, journal::Recorder::Fingerprint::of(*bytes), temporary) ||
            !flush()) {
            journalFailed();
            result_.newFileProblem = "the journal could not be written";
            return;
        }
        if (const SysError error = writeNewFile(path, *bytes, temporary))
            result_.newFileProblem = error.description;
        else
            result_.newFile = path;
    }

    // `path` (absolute, as it was before the run) as it is now: the folders above it that
    // the run renamed have their new names.
    std::string pathNow(const std::string& path) const
    {
        const std::string root = plan_.root + '/';
        if (path.compare(0, root.size(), root) != 0)
            return path;
        std::unordered_set<std::string> failed;
        for (const ApplyFailure& failure : result_.failures)
            failed.insert(failure.path);
        std::unordered_map<std::string, std::string> newName;
        for (const PlannedRename& rename : plan_.renames)
            if (rename.folder && !failed.count(rename.from))
                newName[rename.from] = lastNameOf(rename.to);
        std::string before, now = root;
        std::size_t start = root.size();
        for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos;) {
            const std::string name = path.substr(start, slash - start);
            before += (before.empty() ? "" : "/") + name;
            const auto renamed = newName.find(before);
            now += (renamed == newName.end() ? name : renamed->second) + '/';
            start = slash + 1;
        }
        return now + path.substr(start);
    }

    // The renames from `first` on, as many as one batch of intents holds and as the
    // folders they lie in can be held open at once: recorded with one flush, then made in
    // order. Returns the index after the last one.
    std::size_t renameEntries(std::size_t first)
    {
        // Each folder is opened once, one name at a time from the site's folder, by the
        // names it has before the run: children go first, so nothing below a folder is
        // left to rename once the folder is renamed.
        std::unordered_map<std::string, std::unique_ptr<RenameFolder>> folders;
        const std::function<RenameFolder*(const std::string&)> folderOf =
            [&](const std::string& folder) {
                std::unique_ptr<RenameFolder>& open = folders[folder];
                if (open)
                    return open.get();
                const std::string path = joinPath(plan_.root, folder);
                RenameFolder* above = folder.empty() ? nullptr : folderOf(parentOf(folder));
                const int fd = above ? ::openat(above->fd(), lastNameOf(folder).c_str(),
                                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                     : -1;
                auto made = fd >= 0 ? std::make_unique<RenameFolder>(fd, path)
                                    : std::make_unique<RenameFolder>(folder.empty() ? plan_.root
                                                                                    : path);
                if (fd >= 0)
                    ::close(fd);
                // The map's elements stay where they are while the folders above are added.
                open = std::move(made);
                return open.get();
            };
        std::vector<journal::NameChange> changes;
        std::size_t end = first;
        for (; end < plan_.renames.size() && changes.size() < journal::RenameRun::kBatch
               && folders.size() < kHeldFolders;
             ++end) {
            const PlannedRename& rename = plan_.renames[end];
            changes.push_back(
                {folderOf(parentOf(rename.from)), lastNameOf(rename.from), lastNameOf(rename.to)});
        }
        journal::RenameRun run(&recorder_, std::move(changes));
        for (std::size_t k = first; k < end; ++k) {
            if (!going())
                return plan_.renames.size();
            if (!run.recordAhead()) {
                journalFailed();
                return plan_.renames.size();
            }
            const SysError error = run.renameNext();
            ++status_.renamesDone;
            if (error) {
                fail(plan_.renames[k].from, "it could not be renamed to " +
                                                lastNameOf(plan_.renames[k].to) + ": " +
                                                error.description);
                continue;
            }
            ++result_.renamed;
            changed();
        }
        return end;
    }

    const Plan& plan_;
    const ApplyOptions& options_;
    ApplyResult& result_;
    const std::size_t batchPages_;  // pages a batch may hold within the open-file limit
    journal::Recorder recorder_;
    ApplyStatus status_;
    BackgroundCloser closer_;  // the replaced pages, whose space is given back meanwhile
    // On a volume that ignores case: each page of a clash, with the other name.
    const std::unordered_map<std::string, std::string> clashing_;
};

}  // namespace

MakePageAhead makePagesAhead()
{
    struct Room {
        std::atomic<std::size_t> left{0};
        std::atomic<bool> unnamed{true};  // the volume makes files without a name
    };
    const auto room = std::make_shared<Room>();
    room->left = roomForOpenFiles().aheadPages;
    return [room](const std::string& path, std::string_view original,
                  std::string_view replacement,
                  const PageStamp& stamp) -> std::shared_ptr<MadePage> {
        std::size_t left = room->left.load();
        do {
            if (left == 0 || !room->unnamed)
                return nullptr;
        } while (!room->left.compare_exchange_weak(left, left - 1));
        auto made = std::make_shared<MadePage>();
        makePage(path, original, replacement, stamp.mode, *made);
        // Not started on its way to the disk here: that is work the kernel would do on
        // the processors that are reading pages; the flush before applying does it.
        if (made->file->needsVolumeFlush())
            return made;
        // A file made with a name would hold its bytes until applying comes to it; one that
        // failed is made again then, and reported if it fails again.
        if (!made->file->error())
            room->unnamed = false;
        ++room->left;
        return nullptr;
    };
}

ApplyResult applyPlan(const Plan& plan, const ApplyOptions& options)
{
    ApplyResult result;
    if (!options.skipUnreadable && !plan.unreadPages().empty()) {
        result.stoppedByUnread = true;
        return result;
    }
    const std::size_t batchPages = roomForOpenFiles().batchPages;
    std::optional<journal::FolderLock> lock;
    if (!options.lockHeld) {
        lock.emplace(plan.root, kSiteCommand);
        if (lock->refused()) {
            result.refused = lock->refusal();
            return result;
        }
    }
    journal::RunSummary run;
    {
        Applier applier(plan, options, result, batchPages);
        applier.run();
        run.id = applier.runId();
        run.folder = plan.root;
        run.recorded = applier.recorded();
    }  // the journal is finished here
    if (result.cancelled) {
        // This run, by its own journal: never another run over the folder.
        if (run.recorded)
            result.undo = journal::undoRun(run, {}, true);
        else
            result.undo.problems.push_back("the journal of this run could not be written");
    }
    return result;
}

}  // namespace nimbrel::site
