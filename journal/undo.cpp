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
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

#include "journal/folder_lock.h"
#include "journal/journal.h"
#include "journal/journal_format.h"
#include "journal/storage.h"
#include "engine/case_rules.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/rename_calls.h"
#include "platform/volume_facts.h"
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

    // The listing of `folder` read again from the disk; null where it cannot be read.
    const std::set<std::string>* listedAfresh(const std::string& folder)
    {
        listings_.erase(folder);
        return listingOf(folder);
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
    fmt::Owner owner;  // the mode and time it must have once in place (mode 0: none)
    std::string backup;  // where the page's name is given up in steps: the name it takes
};

class Undo {
public:
    Undo(const UndoProgress& progress, UndoResult& result, const VolumeFacts& volume)
        : progress_(progress), result_(result), volume_(volume)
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
        checkSpellings();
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
            toCheck(from);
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
        toCheck(from);
    }

    // On a volume that ignores case, `path` must be listed in exactly its spelling once the
    // undo is done: its caches may hand an entry renamed back, or a file put in place under
    // a name, the spelling it had before.
    void toCheck(const std::string& path)
    {
        if (volume_.ignoresCase)
            spellings_.push_back(path);
    }

    // Each name given back, in its folder's listing as it is now: a wrong spelling is
    // renamed through a temporary name (a rename to another case alone may be taken as
    // done by the volume's cache), and counted as a failure if it stays.
    void checkSpellings()
    {
        std::map<std::string, std::vector<std::string>> byFolder;
        for (const std::string& path : spellings_)
            byFolder[parentOf(path)].push_back(lastNameOf(path));
        spellings_.clear();
        for (auto& [folder, names] : byFolder) {
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
            std::vector<std::pair<std::string, std::string>> wrong;  // name, as listed
            if (const std::set<std::string>* listed = folders_.listedAfresh(folder))
                for (const std::string& name : names)
                    if (!listed->count(name))
                        wrong.emplace_back(name, listedAs(*listed, name));
            if (wrong.empty())
                continue;
            const int dir = folders_.open(folder);
            if (dir >= 0) {
                RenameFolder renamer(dir, folder);
                for (const auto& [name, spelt] : wrong) {
                    const std::string temporary = ownTemporary();
                    if (!spelt.empty() && !renamer.rename(spelt, temporary)
                        && renamer.rename(temporary, name))
                        (void)renamer.rename(temporary, spelt);
                }
            }
            const std::set<std::string>* listed = folders_.listedAfresh(folder);
            for (const auto& [name, spelt] : wrong) {
                if (listed && listed->count(name))
                    continue;
                std::string now = listed ? listedAs(*listed, name) : std::string();
                if (now.empty())
                    now = spelt;
                problem(joinPath(folder, name)
                        + (now.empty() ? std::string(" is not listed by its folder once given back")
                                       : " came back spelt " + now
                                             + ": the volume kept that spelling"));
            }
        }
    }

    // The spelling `listed` holds of `name` in another case; empty when none.
    static std::string listedAs(const std::set<std::string>& listed, const std::string& name)
    {
        const std::string lower = LowerName(name);
        for (const std::string& other : listed)
            if (LowerName(other) == lower)
                return other;
        return {};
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

    // Whether `bytes` are the page's original.
    static bool isOriginal(const fmt::PageRecord& change, const std::string& bytes)
    {
        return change.kind == fmt::kKept
                   ? bytes.size() == change.originalSize
                         && fmt::digest(bytes) == change.originalDigest
                   : bytes == change.original;
    }
    static bool isReplacement(const fmt::PageRecord& change, const std::string& bytes)
    {
        return bytes.size() == change.replacementSize
               && fmt::digest(bytes) == change.replacementDigest;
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
        const bool there = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && (!S_ISREG(st.st_mode) || !readAt(dir, name, current))) {
            problem(path + " cannot be read; its original text was not put back");
            return;
        }
        // A page replaced in steps may have its old file under the backup name: the
        // page's only bytes in the site, never removed before they are back in place.
        const std::string backup = fmt::backupName(change.temporary);
        std::string backupBytes;
        struct stat atBackup {};
        if (!backup.empty() && ::fstatat(dir, backup.c_str(), &atBackup, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(atBackup.st_mode)) {
            if (!readAt(dir, backup, backupBytes)) {
                problem(path + ": its original text was not put back: "
                        + joinPath(parentOf(path), backup) + " cannot be read: "
                        + systemText(errno));
                return;
            }
            if (isReplacement(change, backupBytes) && !isOriginal(change, backupBytes)) {
                ::unlinkat(dir, backup.c_str(), 0);  // the new page, moved aside by an undo
            } else if (isOriginal(change, backupBytes)) {
                restoreFromBackup(change, dir, name, backup, there, current);
                return;
            } else {
                problem(path + ": " + joinPath(parentOf(path), backup)
                        + " was changed since; it was left as it is");
                return;
            }
        }
        if (!there) {
            // Lost on the way (a share that dropped while the page was being put in place):
            // the journal's copy is written back.
            writeBack(change, dir, name, false);
            return;
        }
        if (isOriginal(change, current))
            return;  // never rewritten, or put back already
        if (!isReplacement(change, current)) {
            problem(path + " was changed since; it was left as it is");
            return;
        }
        writeBack(change, dir, name, true);
    }

    // The page's old file is under the backup name: it takes the page's name again. The new
    // page, where it stands there, goes first, under the page's temporary name.
    void restoreFromBackup(const fmt::PageRecord& change, int dir, const std::string& name,
                           const std::string& backup, bool there, const std::string& current)
    {
        const std::string& path = change.path;
        RenameFolder renamer(dir, parentOf(path));
        if (there) {
            if (isOriginal(change, current)) {
                ::unlinkat(dir, backup.c_str(), 0);  // back already; this is a second copy
                return;
            }
            if (!isReplacement(change, current)) {
                problem(path + " was changed since; it was left as it is (its old text is in "
                        + joinPath(parentOf(path), backup) + ")");
                return;
            }
            if (const SysError error = renamer.rename(name, change.temporary)) {
                problem(path + ": its original text was not put back: " + error.description);
                return;
            }
        }
        if (const SysError error = renamer.rename(backup, name)) {
            problem(path + ": its original text was not put back from "
                    + joinPath(parentOf(path), backup) + ": " + error.description);
            return;
        }
        if (there)
            ::unlinkat(dir, change.temporary.c_str(), 0);
        folders_.unsure(path, path);
        ++result_.pagesRestored;
        toCheck(path);
    }

    // Writes the journal's copy of the page back: its kept file, or its bytes. `replace`:
    // the page's name holds the new page, which the copy replaces.
    void writeBack(const fmt::PageRecord& change, int dir, const std::string& name, bool replace)
    {
        if (change.kind == fmt::kKept)
            restoreKept(change, dir, name, replace);
        else
            writeOriginal(change, dir, change.original, change.owner, replace);
    }

    // The kept file is the page's old file itself: renamed back into place, it brings its
    // inode, owner, group, mode and time along.
    void restoreKept(const fmt::PageRecord& change, int dir, const std::string& name,
                     bool replace)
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
        const bool steps = replace && !volume_.replacesInOneStep;
        if (!steps && ::renameat(stateFd_.get(), change.kept.c_str(), dir, name.c_str()) == 0) {
            ++result_.pagesRestored;
            toCheck(change.path);
            return;
        }
        // Another mount of the volume: the bytes, with the old file's owner, mode and time.
        writeOriginal(change, dir, kept,
                      {keptStat.st_uid, keptStat.st_gid, keptStat.st_mode,
                       std::int64_t(keptStat.st_mtim.tv_sec) * 1000000000
                           + keptStat.st_mtim.tv_nsec},
                      replace);
    }

    // Writes the original bytes to a new file without a name (where the volume cannot,
    // under the page's recorded temporary name), with the page's owner, mode and time;
    // putInPlace() gives it the page's name after one flush for the batch.
    void writeOriginal(const fmt::PageRecord& change, int dir, std::string_view bytes,
                       const fmt::Owner& owner, bool replace)
    {
        Restore restore{change.path, change.temporary, Fd(), false, owner, {}};
        if (replace && !volume_.replacesInOneStep)
            restore.backup = fmt::backupName(change.temporary);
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
            // A volume that refuses a mode is named once the page is in place.
            if ((made.st_mode & 07777) != (owner.mode & 07777))
                (void)::fchmod(fd, mode_t(owner.mode) & 07777);
            // Flushed first on a share: one that writes the bytes out when the file is
            // flushed or closed would give it the time of that write.
            if (!volume_.share.empty() && ::fsync(fd) != 0)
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
        const RenameCalls& calls = renameCalls();
        for (Restore& restore : restores_) {
            const int dir = folders_.open(parentOf(restore.path));
            const std::string name = lastNameOf(restore.path);
            if (restore.temporary.empty())
                restore.temporary = ownTemporary();
            const std::string self = "/proc/self/fd/" + std::to_string(restore.file.get());
            int err = 0;
            if (dir < 0
                || (!restore.named
                    && ::linkat(AT_FDCWD, self.c_str(), dir, restore.temporary.c_str(),
                                AT_SYMLINK_FOLLOW) != 0)) {
                err = errno;
            } else if (!restore.backup.empty()) {
                // In steps, as the page was replaced: the new page aside under the backup
                // name, the original under the page's name, the new page removed.
                RenameFolder renamer(dir, parentOf(restore.path));
                SysError error = renamer.rename(name, restore.backup);
                if (!error && (error = renamer.rename(restore.temporary, name)))
                    (void)renamer.rename(restore.backup, name);
                if (error) {
                    calls.unlinkat(dir, restore.temporary.c_str(), 0);
                    problem(restore.path + ": its original text was not put back: "
                            + error.description);
                    continue;
                }
                calls.unlinkat(dir, restore.backup.c_str(), 0);
            } else if (calls.renameat(dir, restore.temporary.c_str(), dir, name.c_str()) != 0) {
                err = errno;
                calls.unlinkat(dir, restore.temporary.c_str(), 0);
            }
            if (err) {
                problem(restore.path + ": its original text was not put back: "
                        + systemText(err));
                continue;
            }
            ++result_.pagesRestored;
            folders_.unsure(restore.path, restore.path);
            restore.file = Fd();
            checkKept(dir, restore);
            toCheck(restore.path);
        }
        restores_.clear();
    }

    // The page's mode and time as it is in place and closed: what the volume did not keep
    // is named (some shares refuse a mode, or give a file the time it was closed).
    void checkKept(int dir, const Restore& restore)
    {
        struct stat st {};
        if (restore.owner.mode == 0
            || ::fstatat(dir, lastNameOf(restore.path).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if ((st.st_mode & 07777) != (restore.owner.mode & 07777)) {
            char modes[32];
            std::snprintf(modes, sizeof modes, "%04o, not %04o",
                          static_cast<unsigned>(st.st_mode & 07777),
                          static_cast<unsigned>(restore.owner.mode & 07777));
            notKept(restore.path + ": mode could not be restored: the volume does not allow it ("
                    + modes + ")");
        }
        // Within two seconds: FAT keeps times in steps of two.
        const std::int64_t now = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        const std::int64_t apart = now > restore.owner.mtimeNs ? now - restore.owner.mtimeNs
                                                              : restore.owner.mtimeNs - now;
        if (apart >= 2000000000)
            notKept(restore.path + ": modification time could not be restored: the volume "
                    "does not allow it");
    }

    // A problem of what the volume refused: counted, but nothing an undo again could mend.
    void notKept(std::string line)
    {
        ++result_.refusedByVolume;
        problem(std::move(line));
    }

    const UndoProgress& progress_;
    UndoResult& result_;
    const VolumeFacts volume_;
    std::vector<std::string> spellings_;  // paths whose spelling is checked at the end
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

// The names `folder` lists; none where it cannot be listed.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        ::closedir(listing);
    }
    return names;
}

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
        Undo undo(progress, result, volumeFactsOf(run.folder, namesIn(run.folder)));
        undo.run(changes);
    }
    // An undo that left something as it was leaves the run undoable: the next undo tries
    // again what is left, and what is back already it recognises from the disk and skips.
    // What the volume refused (a mode, a time) another undo cannot mend.
    if (result.cancelled || result.problems.size() > result.refusedByVolume)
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
