// Recording a run: intents appended to the run's journal file, a few kilobytes at a time,
// and made durable before the changes they name. The record layout is in
// journal_format.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "journal/journal.h"
#include "journal/journal_format.h"
#include "journal/storage.h"
#include "platform/paths.h"

namespace nimbrel::journal {

namespace fmt = format;
using storage::systemText;

struct Recorder::State {
    RunSummary run;
    std::string file;  // the journal's path
    int fd = -1;
    bool on = false;
    bool folderSynced = false;
    bool finished = false;

    // Records appended (the header is record 0): the next record's ordinal.
    std::uint64_t records = 0;
    std::uint64_t temporaries = 0;
    std::uint64_t refused = 0;  // renames whose intent was recorded, and that failed

    // The folder of the originals kept as links: made when the first is kept.
    std::string pagesName;   // relative to the state folder
    int pagesFd = -1;
    bool pagesUnusable = false;  // no links can be made there: copy the bytes
    bool pagesSynced = true;     // false: links made since the last flush
    std::size_t keptCount = 0;
    std::uint64_t folderChanges = 0;  // entries made in the state folder or the pages' folder

    // Old runs are pruned meanwhile: deleting a large run's kept pages gives their space
    // back, which takes a while on some disks, and nothing of this run waits for it.
    std::thread pruner;

    ~State()
    {
        closePages();
        if (pruner.joinable())
            pruner.join();
        if (fd >= 0)
            ::close(fd);
    }
    void closePages()
    {
        if (pagesFd >= 0)
            ::close(pagesFd);
        pagesFd = -1;
    }

    void off(const std::string& why)
    {
        closePages();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        on = false;
        run.recorded = false;
        run.problem = why;
        storage::rememberUnrecorded(run);
    }

    // Records wait here until a few kilobytes have gathered, or until a flush: one write()
    // for many intents.
    std::string pending;
    static constexpr std::size_t kPendingLimit = 16384;

    // Room for the next record, then its ordinal once appended by the caller.
    void reserve()
    {
        if (pending.capacity() < kPendingLimit + 1024)
            pending.reserve(kPendingLimit + 1024);
    }
    bool appended()
    {
        ++records;
        return pending.size() < kPendingLimit || writePending();
    }

    bool appendIntent(std::string_view folder, std::string_view fromName,
                      std::string_view toName, const std::string& temporary,
                      std::uint64_t device, std::uint64_t inode)
    {
        reserve();
        fmt::encodeRename(pending, folder, fromName, toName, device, inode, temporary);
        if (!appended())
            return false;
        ++run.renames;
        return true;
    }

    void notMade(std::uint64_t intent)
    {
        if (!on)
            return;
        reserve();
        fmt::encodeNotMade(pending, intent);
        --run.renames;
        ++refused;
        appended();
    }

    bool writePending()
    {
        if (!on)
            return false;
        if (!storage::writeAll(fd, pending.data(), pending.size())) {
            off("the journal " + file + " could not be written: " + systemText(errno));
            return false;
        }
        pending.clear();
        return true;
    }

    bool writeDirect(std::string_view bytes)
    {
        if (!storage::writeAll(fd, bytes.data(), bytes.size())) {
            off("the journal " + file + " could not be written: " + systemText(errno));
            return false;
        }
        return true;
    }
};

Recorder::Recorder(const std::string& folder, const std::string& command)
    : state_(std::make_unique<State>())
{
    RunSummary& run = state_->run;
    run.id = storage::newRunId();
    run.folder = storage::canonicalFolder(folder);
    run.command = command;
    run.started = std::time(nullptr);

    const std::string where = stateFolder();
    if (const int err = storage::makeFolders(where)) {
        state_->off("the journal folder " + where + " cannot be made: " + systemText(err));
        return;
    }
    state_->file = joinPath(where, run.id + storage::kOpenSuffix);
    state_->fd = ::open(state_->file.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (state_->fd < 0) {
        state_->off("the journal " + state_->file + " cannot be made: " + systemText(errno));
        return;
    }
    state_->on = true;
    // The header is written at once, so that another run's pruning sees whose run it is.
    state_->pending.assign(fmt::kMagic);
    fmt::encodeHeader(state_->pending, {run.folder, run.command, std::int64_t(run.started)});
    if (!state_->appended() || !state_->writePending())
        return;
    state_->pruner = std::thread(
        [where, started = run.started] { storage::pruneRunsIn(where, started); });
}

Recorder::~Recorder() { finish(); }

bool Recorder::on() const { return state_->on; }

const std::string& Recorder::problem() const { return state_->run.problem; }

const std::string& Recorder::id() const { return state_->run.id; }

std::string Recorder::temporaryName()
{
    return ".nimbrel-" + state_->run.id + '-' + std::to_string(state_->temporaries++);
}

bool Recorder::willRename(std::string_view folder, std::string_view fromName,
                          std::string_view toName, std::uint64_t device, std::uint64_t inode,
                          RenameIntent& intent)
{
    State& s = *state_;
    if (!s.on)
        return false;
    intent.ordinal = s.records;
    intent.temporary = temporaryName();
    return s.appendIntent(folder, fromName, toName, intent.temporary, device, inode);
}

void Recorder::notMade(const RenameIntent& intent) { state_->notMade(intent.ordinal); }

Recorder::Fingerprint Recorder::Fingerprint::of(std::string_view bytes)
{
    return {bytes.size(), fmt::digest(bytes)};
}

bool Recorder::recordCopy(const std::string& path, std::string_view original,
                          const Fingerprint& replacement, const std::string& temporary)
{
    State& s = *state_;
    if (!s.on)
        return false;
    fmt::PageRecord record;
    record.path = path;
    record.replacementDigest = replacement.digest;
    record.replacementSize = replacement.size;
    record.original = original;
    record.temporary = temporary;
    // The page's owner, mode and time, which undo gives back with its bytes.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        record.owner = {st.st_uid, st.st_gid, st.st_mode,
                        std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    // Written in pieces so that a large page is not copied.
    const fmt::CopyPieces pieces = fmt::encodeCopy(record);
    s.pending += pieces.before;
    ++s.records;
    if (!s.writePending() || !s.writeDirect(original) || !s.writeDirect(pieces.after))
        return false;
    ++s.run.rewrites;
    return true;
}

Recorder::Kept Recorder::willReplace(const std::string& path, const std::string_view* original,
                                     const Fingerprint& originalPrint,
                                     const Fingerprint& replacement, const Stamp& stamp,
                                     const std::string& temporary)
{
    State& s = *state_;
    if (!s.on)
        return Kept::Failed;
    if (!s.pagesUnusable && s.pagesFd < 0) {
        const std::string name = s.run.id + storage::kPagesSuffix;
        const std::string folder = joinPath(parentOf(s.file), name);
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
            s.pagesFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (s.pagesFd < 0) {
            s.pagesUnusable = true;
        } else {
            s.pagesName = name;
            s.folderSynced = false;  // the new folder's own entry
            ++s.folderChanges;
        }
    }
    if (!s.pagesUnusable) {
        const std::string name = std::to_string(s.keptCount);
        // The link is checked against the page as it was read: a page replaced since (by
        // an editor that saves through a new file) is another file. What no check can
        // close is an edit made in place between this check and the rename over the page:
        // the edit ends up in the kept file (and is lost from the page, as it would be
        // anyway); undo sees the kept file's digest differ and leaves the page alone.
        if (::linkat(AT_FDCWD, path.c_str(), s.pagesFd, name.c_str(), 0) == 0) {
            struct stat st {};
            const bool found = ::fstatat(s.pagesFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            const bool same = found && S_ISREG(st.st_mode)
                              && static_cast<std::uint64_t>(st.st_ino) == stamp.inode
                              && static_cast<std::uint64_t>(st.st_size) == stamp.size
                              && std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
                                     == stamp.mtimeNs;
            // A file with other links besides the page and ours can be changed through them
            // after the page is replaced: its bytes are copied instead.
            if (!same || st.st_nlink > 2) {
                ::unlinkat(s.pagesFd, name.c_str(), 0);
                if (!same)
                    return Kept::Changed;
            } else {
                fmt::PageRecord record;
                record.kind = fmt::kKept;
                record.path = path;
                record.replacementDigest = replacement.digest;
                record.replacementSize = replacement.size;
                record.kept = s.pagesName + '/' + name;
                record.originalSize = originalPrint.size;
                record.originalDigest = originalPrint.digest;
                record.temporary = temporary;
                ++s.keptCount;
                s.pagesSynced = false;
                ++s.folderChanges;
                s.reserve();
                fmt::encodeKept(s.pending, record);
                if (!s.appended())
                    return Kept::Failed;
                ++s.run.rewrites;
                return Kept::Linked;
            }
        } else if (errno == ENOENT) {
            return Kept::Changed;
        } else if (errno == EXDEV || errno == ENOTSUP || errno == EOPNOTSUPP) {
            s.pagesUnusable = true;  // no page of this run can be linked there
        }
        // Else (EPERM for a file of another user, EMLINK, ...) only this page is copied.
    }
    if (!original)
        return Kept::NotAtHand;
    return recordCopy(path, *original, replacement, temporary) ? Kept::Copied : Kept::Failed;
}

bool Recorder::willRelink(const std::string& path, std::string_view target,
                          std::string_view newTarget, const std::string& temporary)
{
    State& s = *state_;
    if (!s.on)
        return false;
    s.reserve();
    fmt::encodeRelink(s.pending, {path, std::string(target), std::string(newTarget), temporary});
    if (!s.appended())
        return false;
    ++s.run.relinks;
    return true;
}

bool Recorder::willCreate(const std::string& path, const Fingerprint& contents,
                          const std::string& temporary)
{
    State& s = *state_;
    if (!s.on)
        return false;
    s.reserve();
    fmt::encodeCreated(s.pending, {path, contents.size, contents.digest, temporary});
    if (!s.appended())
        return false;
    ++s.run.created;
    s.run.createdFiles.push_back(path);
    return true;
}

bool Recorder::flush()
{
    State& s = *state_;
    if (!s.writePending())
        return false;
    if (::fdatasync(s.fd) != 0) {
        s.off("the journal " + s.file + " could not be written: " + systemText(errno));
        return false;
    }
    if (!s.pagesSynced) {
        // A link is durable once its folder is: the kept file's data is on the disk already.
        if (::fsync(s.pagesFd) != 0) {
            s.off("the journal's folder " + parentOf(s.file) + '/' + s.pagesName
                  + " could not be written: " + systemText(errno));
            return false;
        }
        s.pagesSynced = true;
    }
    if (!s.folderSynced) {
        // The journal's own entry in the state folder must survive a crash too.
        const int dir = ::open(parentOf(s.file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        s.folderSynced = true;
    }
    return true;
}

std::optional<std::uint64_t> Recorder::writeForVolumeFlush(const std::string& path)
{
    State& s = *state_;
    struct stat journalAt {}, pathAt {};
    if (!s.on || ::fstat(s.fd, &journalAt) != 0 || ::stat(path.c_str(), &pathAt) != 0
        || journalAt.st_dev != pathAt.st_dev || !s.writePending())
        return std::nullopt;
    // The records written so far are what the caller's flush makes durable.
    return s.folderChanges;
}

void Recorder::volumeFlushed(std::uint64_t mark)
{
    State& s = *state_;
    // Links made since the mark may have missed the flush: their folder is flushed later.
    if (s.folderChanges == mark) {
        s.folderSynced = true;
        s.pagesSynced = true;
    }
}

void Recorder::finish()
{
    State& s = *state_;
    if (s.finished)
        return;
    s.finished = true;
    if (!s.on)
        return;
    if (s.pruner.joinable())
        s.pruner.join();
    // A run whose every rename was refused, and that changed nothing else, leaves no run
    // behind: it would only stand in front of the last real change.
    if (s.refused > 0 && s.run.renames + s.run.rewrites + s.run.relinks + s.run.created == 0) {
        s.closePages();
        ::close(s.fd);
        s.fd = -1;
        s.on = false;
        ::unlink(s.file.c_str());
        return;
    }
    // Written, not flushed: every change of the run was made durable before it was made,
    // and a journal whose end was lost in a crash is undone the same.
    s.reserve();
    fmt::encodeFinish(s.pending);
    if (s.appended() && s.writePending()) {
        s.run.finished = true;
        s.closePages();
        ::close(s.fd);
        s.fd = -1;
        s.on = false;
    }
}

}  // namespace nimbrel::journal
