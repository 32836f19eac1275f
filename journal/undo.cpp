// Undoing a run from its journal and the disk as it is. Folders are reached through open
// handles (openat, renameat), never through whole path strings, so that a tree deeper
// than a path can name is undone like any other.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <set>
#include <unordered_set>

#include "journal/folder_lock.h"
#include "journal/journal.h"
#include "journal/journal_format.h"
#include "journal/storage.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/rename.h"

namespace nimbrel::journal {

namespace fmt = format;
using storage::systemText;

namespace {

// How many pages' original bytes are written before one flush of the volume puts them all
// in place.
constexpr std::size_t kRestoreBatch = 256;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Journals whose inode numbers are kept from one mount to the next. Elsewhere (FAT, exFAT,
// FUSE, network volumes) an entry may come back with another number, so the number proves
// nothing there.
bool keepsInodeNumbers(int dir)
{
    struct statfs fs;
    if (::fstatfs(dir, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2/3/4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x2FC12FC1UL:  // zfs
    case 0xF2F52010UL:  // f2fs
        return true;
    default:
        return false;
    }
}

// The folders an undo works in, opened once each by their paths as the journal names them,
// one name at a time from the root: no call is given a path longer than a name. A folder
// renamed back takes the handles below it along; they are dropped, as their paths changed.
// Each folder's listing is read once and kept up to date with the undo's own renames: on
// a case-insensitive volume every rename back asks the listing which spelling is there.
class Folders {
public:
    // A handle on `path` (absolute), or -1 with errno set.
    int open(const std::string& path)
    {
        const auto known = fds_.find(path);
        if (known != fds_.end())
            return known->second.get();
        if (fds_.size() > 256)
            fds_.clear(), listings_.clear();
        int fd = -1;
        const std::string parent = parentOf(path);
        if (path == "/" || parent.empty() || parent == path) {
            fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        } else {
            const int above = open(parent);
            if (above < 0)
                return -1;
            fd = ::openat(above, lastNameOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd < 0)
            return -1;
        return fds_.emplace(path, Fd(fd)).first->second.get();
    }

    // Whether the listing of `path`'s folder holds its last name spelled exactly so.
    bool listed(const std::string& path)
    {
        const std::set<std::string>* names = listingOf(parentOf(path));
        return names && names->count(lastNameOf(path)) != 0;
    }

    // Notes a rename made by the undo inside one folder.
    void renamed(const std::string& from, const std::string& to)
    {
        forgetBelow(from);
        forgetBelow(to);
        const auto listing = listings_.find(parentOf(from));
        if (listing == listings_.end())
            return;
        listing->second.erase(lastNameOf(from));
        listing->second.insert(lastNameOf(to));
    }
    // Forgets what a failed rename may have changed.
    void unsure(const std::string& from, const std::string& to)
    {
        forgetBelow(from);
        forgetBelow(to);
        listings_.erase(parentOf(from));
        listings_.erase(parentOf(to));
    }

private:
    template <class Map>
    static void dropBelow(Map& map, const std::string& folder)
    {
        const std::string prefix = folder + "/";
        for (auto it = map.lower_bound(folder); it != map.end();) {
            if (it->first == folder || it->first.compare(0, prefix.size(), prefix) == 0)
                it = map.erase(it);
            else if (it->first.compare(0, folder.size(), folder) != 0)
                break;
            else
                ++it;
        }
    }
    void forgetBelow(const std::string& folder)
    {
        dropBelow(fds_, folder);
        dropBelow(listings_, folder);
    }

    const std::set<std::string>* listingOf(const std::string& folder)
    {
        const auto known = listings_.find(folder);
        if (known != listings_.end())
            return &known->second;
        const int at = open(folder);
        const int fd = at < 0 ? -1 : ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!listing) {
            if (fd >= 0)
                ::close(fd);
            return nullptr;
        }
        std::set<std::string> names;
        while (const dirent* entry = ::readdir(listing))
            names.insert(entry->d_name);
        ::closedir(listing);
        return &listings_.emplace(folder, std::move(names)).first->second;
    }

    std::map<std::string, Fd> fds_;
    std::map<std::string, std::set<std::string>> listings_;
};

// The whole contents of the file `name` in `dir`, or false with errno set.
bool readAt(int dir, const std::string& name, std::string& out, struct stat* st = nullptr)
{
    const Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    struct stat own {};
    if (::fstat(fd.get(), st ? st : &own) != 0)
        return false;
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// One change of a run, as undo needs it.
struct Change {
    fmt::Kind kind;
    fmt::RenameRecord rename;
    fmt::PageRecord page;
    fmt::RelinkRecord relink;
    fmt::CreatedRecord created;
};

// A page whose original bytes are written to a new file without a name, waiting for the
// batch's flush before it goes in place.
struct Restore {
    std::string path;
    std::string temporary;
    Fd file;
    bool named;  // the file has the temporary name already
};

class Undo {
public:
    Undo(const UndoProgress& progress, UndoResult& result) : progress_(progress), result_(result)
    {
    }

    void run(const std::vector<Change>& changes)
    {
        const std::size_t total = changes.size();
        std::size_t done = 0;
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            if (progress_.cancelled && progress_.cancelled()) {
                result_.cancelled = true;
                return;  // the journal stays: undo can be run again and go on
            }
            if (it->kind == fmt::kRename) {
                putInPlace();
                revertRename(it->rename);
            } else if (it->kind == fmt::kRelink) {
                putInPlace();
                restoreLink(it->relink);
            } else if (it->kind == fmt::kCreated) {
                putInPlace();
                removeCreated(it->created);
            } else {
                restorePage(it->page);
                if (restores_.size() >= kRestoreBatch)
                    putInPlace();
            }
            if (progress_.step)
                progress_.step(++done, total);
        }
        putInPlace();
        // Everything given back is durable before the run is marked undone.
        for (const int volume : volumes_)
            ::syncfs(volume);
    }

private:
    void problem(std::string line) { result_.problems.push_back(std::move(line)); }

    // The folder of `path`, noting its volume for the last flush.
    int folderOf(const std::string& path)
    {
        const int dir = folders_.open(parentOf(path));
        if (dir >= 0) {
            struct stat st {};
            if (::fstat(dir, &st) == 0 && volumeIds_.insert(st.st_dev).second)
                volumes_.push_back(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
        }
        return dir;
    }

    // Puts a rename back, or reports by name why not.
    void revertRename(const fmt::RenameRecord& change)
    {
        const std::string& from = change.from;
        const std::string& to = change.to;
        const int dir = folderOf(to);
        if (dir < 0 || (parentOf(from) != parentOf(to))) {
            problem(to + " was not renamed back to " + lastNameOf(from) + ": "
                    + (dir < 0 ? "its folder cannot be opened: " + systemText(errno)
                               : std::string("it is not in the folder it was renamed in")));
            return;
        }
        RenameFolder renamer(dir, parentOf(to));
        const std::string fromName = lastNameOf(from);
        const std::string toName = lastNameOf(to);
        struct stat atTo {}, atFrom {}, atTemporary {};
        // A rename stopped half-way through its temporary name: the entry is there.
        if (!change.temporary.empty()
            && ::fstatat(dir, change.temporary.c_str(), &atTemporary, AT_SYMLINK_NOFOLLOW) == 0) {
            const std::string temporary = joinPath(parentOf(to), change.temporary);
            if (const SysError error = renamer.rename(change.temporary, fromName)) {
                folders_.unsure(temporary, from);
                problem(temporary + " (" + lastNameOf(from) + " on its way to " + toName
                        + ") was not renamed back to " + fromName + ": " + error.description);
                return;
            }
            folders_.renamed(temporary, from);
            ++result_.renamesReverted;
            return;
        }
        const bool toThere = ::fstatat(dir, toName.c_str(), &atTo, AT_SYMLINK_NOFOLLOW) == 0;
        const bool fromThere = ::fstatat(dir, fromName.c_str(), &atFrom, AT_SYMLINK_NOFOLLOW) == 0;
        bool entryAtTo = toThere && !fromThere;
        if (toThere && fromThere) {
            // Perhaps one entry under two spellings (a case-insensitive volume, where FUSE
            // drivers may even give each spelling its own inode number): the listing says
            // which spelling is there. Two entries in truth make the rename back refuse.
            const bool toListed = folders_.listed(to);
            const bool fromListed = folders_.listed(from);
            if (fromListed && !toListed)
                return;
            entryAtTo = toListed && !fromListed;
        }
        if (!toThere && fromThere)
            return;  // never renamed, or put back already
        if (!toThere) {
            problem(to + " is gone; it was not renamed back to " + fromName);
            return;
        }
        if (!entryAtTo) {
            problem(to + " was not renamed back to " + fromName + ": that name is taken");
            return;
        }
        if (change.inode != 0 && static_cast<std::uint64_t>(atTo.st_dev) == change.device
            && static_cast<std::uint64_t>(atTo.st_ino) != change.inode && keepsInodeNumbers(dir)) {
            problem(to + " is not the entry that was renamed; it was left as it is");
            return;
        }
        if (const SysError error = renamer.rename(toName, fromName)) {
            folders_.unsure(to, from);
            problem(to + " was not renamed back to " + fromName + ": " + error.description);
            return;
        }
        folders_.renamed(to, from);
        ++result_.renamesReverted;
    }

    // Removes what stands under one of the run's temporary names in `dir`, when it is of
    // the `type` (S_IFREG, S_IFLNK) the run made there: nobody else knows that name.
    static void removeOurs(int dir, const std::string& temporary, mode_t type)
    {
        struct stat st {};
        if (!temporary.empty()
            && ::fstatat(dir, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && (st.st_mode & S_IFMT) == type)
            ::unlinkat(dir, temporary.c_str(), 0);
    }

    // Gives a symbolic link its old target back, the same way it was changed: a new link
    // under the recorded temporary name, renamed over it. A link that holds neither
    // target is someone else's now and is left alone.
    void restoreLink(const fmt::RelinkRecord& change)
    {
        const std::string& path = change.path;
        const std::string name = lastNameOf(path);
        const int dir = folderOf(path);
        if (dir < 0) {
            problem(path + ": its old target was not put back: its folder cannot be opened: "
                    + systemText(errno));
            return;
        }
        // The new link, made but never renamed over the old one.
        removeOurs(dir, change.temporary, S_IFLNK);
        std::string now;
        if (const SysError error = readLinkAt(dir, name, now)) {
            problem(path + (error.number == ENOENT ? " is gone" : " is no longer a link")
                    + "; its old target " + change.target + " was not put back");
            return;
        }
        if (now == change.target)
            return;  // never changed, or put back already
        if (now != change.newTarget) {
            problem(path + " was changed since; it was left as it is");
            return;
        }
        if (const SysError error =
                retargetLinkAt(dir, name, change.newTarget, change.target, change.temporary)) {
            problem(path + ": its old target " + change.target + " was not put back: "
                    + error.description);
            return;
        }
        ++result_.linksRestored;
    }

    // Removes a file the run made, while it still holds what the run wrote.
    void removeCreated(const fmt::CreatedRecord& change)
    {
        const std::string& path = change.path;
        const int dir = folderOf(path);
        if (dir < 0) {
            if (errno != ENOENT)  // else its folder is gone, and the file with it
                problem(path + " was not removed: its folder cannot be opened: "
                        + systemText(errno));
            return;
        }
        removeOurs(dir, change.temporary, S_IFREG);  // made but never complete
        struct stat st {};
        const std::string name = lastNameOf(path);
        std::string bytes;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;  // never made, or removed already
        if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != change.size
            || !readAt(dir, name, bytes) || fmt::digest(bytes) != change.digest) {
            problem(path + " was changed since it was made; it was left as it is");
            return;
        }
        if (::unlinkat(dir, name.c_str(), 0) != 0) {
            problem(path + " was not removed: " + systemText(errno));
            return;
        }
        ++result_.filesRemoved;
    }

    // Gives a page its original file back, or its bytes (put in place with the batch).
    void restorePage(const fmt::PageRecord& change)
    {
        const std::string& path = change.path;
        const std::string name = lastNameOf(path);
        const int dir = folderOf(path);
        if (dir < 0) {
            problem(path + ": its original text was not put back: its folder cannot be opened: "
                    + systemText(errno));
            return;
        }
        // The page's new file, made but never put in its place.
        removeOurs(dir, change.temporary, S_IFREG);
        struct stat st {};
        std::string current;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            problem(path + " is gone; its original text was not put back");
            return;
        }
        if (!S_ISREG(st.st_mode) || !readAt(dir, name, current)) {
            problem(path + " cannot be read; its original text was not put back");
            return;
        }
        const std::uint64_t currentDigest = fmt::digest(current);
        if (change.kind == fmt::kKept ? current.size() == change.originalSize
                                            && currentDigest == change.originalDigest
                                      : current == change.original)
            return;  // never rewritten, or put back already
        if (current.size() != change.replacementSize || currentDigest != change.replacementDigest) {
            problem(path + " was changed since; it was left as it is");
            return;
        }
        if (change.kind == fmt::kKept)
            restoreKept(change, dir, name);
        else
            writeOriginal(change, dir, change.original, change.owner);
    }

    // The kept file is the page's old file itself: renamed back into place, it brings its
    // inode, owner, group, mode and time along.
    void restoreKept(const fmt::PageRecord& change, int dir, const std::string& name)
    {
        const std::string file = joinPath(stateFolder(), change.kept);
        if (stateFd_.get() < 0)
            stateFd_ = Fd(::open(stateFolder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        std::string kept;
        struct stat keptStat {};
        if (!readAt(stateFd_.get(), change.kept, kept, &keptStat)) {
            problem(change.path + ": its original text was not put back: " + file
                    + " cannot be read: " + systemText(errno));
            return;
        }
        // It changed if someone wrote into the old file after it was replaced.
        if (kept.size() != change.originalSize || fmt::digest(kept) != change.originalDigest) {
            problem(change.path + ": its original text was not put back: " + file
                    + " is not the page as it was");
            return;
        }
        if (::renameat(stateFd_.get(), change.kept.c_str(), dir, name.c_str()) == 0) {
            ++result_.pagesRestored;
            return;
        }
        // Another mount of the volume: the bytes, with the old file's owner, mode and time.
        writeOriginal(change, dir, kept,
                      {keptStat.st_uid, keptStat.st_gid, keptStat.st_mode,
                       std::int64_t(keptStat.st_mtim.tv_sec) * 1000000000
                           + keptStat.st_mtim.tv_nsec});
    }

    // Writes the original bytes to a new file without a name (where the volume cannot,
    // under the page's recorded temporary name), with the page's owner, mode and time;
    // putInPlace() gives it the page's name after one flush for the batch.
    void writeOriginal(const fmt::PageRecord& change, int dir, std::string_view bytes,
                       const fmt::Owner& owner)
    {
        Restore restore{change.path, change.temporary, Fd(), false};
        restore.file = Fd(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (restore.file.get() < 0) {
            if (restore.temporary.empty())
                restore.temporary = ownTemporary();
            restore.file = Fd(::openat(dir, restore.temporary.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            restore.named = true;
        }
        const int fd = restore.file.get();
        int err = fd < 0 ? errno : 0;
        if (!err && !storage::writeAll(fd, bytes.data(), bytes.size()))
            err = errno;
        struct stat made {};
        if (!err && owner.mode != 0 && ::fstat(fd, &made) == 0) {
            // Only root gives a file another owner; a change of owner clears the set-ID
            // bits, so the mode goes after it. A volume that keeps no owner or time (FAT)
            // keeps the bytes all the same.
            if (made.st_uid != owner.uid || made.st_gid != owner.gid)
                (void)::fchown(fd, uid_t(owner.uid), gid_t(owner.gid));
            if ((made.st_mode & 07777) != (owner.mode & 07777)
                && ::fchmod(fd, mode_t(owner.mode) & 07777) != 0 && errno != EPERM)
                err = errno;
            const struct timespec times[2] = {
                {0, UTIME_OMIT},
                {time_t(owner.mtimeNs / 1000000000), long(owner.mtimeNs % 1000000000)}};
            (void)::futimens(fd, times);
        }
        if (err) {
            if (restore.named && fd >= 0)
                ::unlinkat(dir, restore.temporary.c_str(), 0);
            problem(change.path + ": its original text was not put back: " + systemText(err));
            return;
        }
        restores_.push_back(std::move(restore));
    }

    static std::string ownTemporary()
    {
        static std::atomic<unsigned> counter{0};
        return ".nimbrel-undo-" + std::to_string(::getpid()) + '-' + std::to_string(counter++);
    }

    // The batch's new files, flushed with one flush of their volume, then each renamed over
    // its page, under the page's recorded temporary name first: a second undo after a kill
    // here removes that name and puts the bytes back again.
    void putInPlace()
    {
        if (restores_.empty())
            return;
        for (const int volume : volumes_)
            ::syncfs(volume);
        for (Restore& restore : restores_) {
            const int dir = folders_.open(parentOf(restore.path));
            if (restore.temporary.empty())
                restore.temporary = ownTemporary();
            const std::string self = "/proc/self/fd/" + std::to_string(restore.file.get());
            int err = 0;
            if (dir < 0
                || (!restore.named
                    && ::linkat(AT_FDCWD, self.c_str(), dir, restore.temporary.c_str(),
                                AT_SYMLINK_FOLLOW) != 0))
                err = errno;
            else if (::renameat(dir, restore.temporary.c_str(), dir,
                                lastNameOf(restore.path).c_str()) != 0) {
                err = errno;
                ::unlinkat(dir, restore.temporary.c_str(), 0);
            }
            if (err)
                problem(restore.path + ": its original text was not put back: "
                        + systemText(err));
            else
                ++result_.pagesRestored;
        }
        restores_.clear();
    }

    const UndoProgress& progress_;
    UndoResult& result_;
    Folders folders_;
    Fd stateFd_;
    std::vector<Restore> restores_;
    std::set<dev_t> volumeIds_;
    std::vector<int> volumes_;

public:
    ~Undo()
    {
        for (const int volume : volumes_)
            if (volume >= 0)
                ::close(volume);
    }
};

}  // namespace

UndoResult undoRun(const RunSummary& run, const UndoProgress& progress, bool lockHeld)
{
    UndoResult result;
    if (!run.recorded) {
        result.problems.push_back(run.problem.empty()
                                      ? "The run could not be recorded, so it cannot be undone."
                                      : "The run could not be recorded, so it cannot be undone: "
                                            + run.problem);
        return result;
    }
    std::optional<FolderLock> lock;
    if (!lockHeld) {
        lock.emplace(run.folder, "Undo Last Change");
        if (lock->refused()) {
            result.refused = true;
            result.problems.push_back(lock->refusal());
            return result;
        }
    }
    const std::string file = joinPath(stateFolder(), run.id + storage::kOpenSuffix);
    std::string bytes;
    if (!storage::readFile(file, bytes)) {
        result.problems.push_back("The journal " + file + " cannot be read: "
                                  + systemText(errno));
        return result;
    }
    const std::vector<fmt::Record> records = fmt::parse(bytes);
    std::unordered_set<std::uint64_t> notMade;
    for (const fmt::Record& record : records) {
        std::uint64_t intent = 0;
        if (fmt::decodeNotMade(record, intent))
            notMade.insert(intent);
    }
    std::vector<Change> changes;
    changes.reserve(records.size());
    for (std::uint64_t ordinal = 0; ordinal < records.size(); ++ordinal) {
        Change change;
        change.kind = records[ordinal].kind;
        if (fmt::decodeRename(records[ordinal], change.rename)) {
            if (!notMade.count(ordinal))
                changes.push_back(std::move(change));
        } else if (fmt::decodePage(records[ordinal], change.page)
                   || fmt::decodeRelink(records[ordinal], change.relink)
                   || fmt::decodeCreated(records[ordinal], change.created)) {
            changes.push_back(std::move(change));
        }
    }

    {
        Undo undo(progress, result);
        undo.run(changes);
    }
    // An undo that left something as it was leaves the run undoable: the next undo tries
    // again what is left, and what is back already it recognises from the disk and skips.
    if (result.cancelled || !result.problems.empty())
        return result;

    const std::string undone = joinPath(stateFolder(), run.id + storage::kUndoneSuffix);
    if (::rename(file.c_str(), undone.c_str()) != 0)
        result.problems.push_back("The journal " + file + " could not be marked as undone: "
                                  + systemText(errno));
    else
        storage::removeKeptPages(joinPath(stateFolder(), run.id + storage::kPagesSuffix));
    return result;
}

}  // namespace nimbrel::journal
