// Renaming without replacing, for Linux. The promise is in platform/rename.h.
//
// Facts that shape this file (Linux 6.x):
// - rename(2) silently replaces a file, or an empty folder, that has the new name.
// - renameat2 with RENAME_NOREPLACE moves without replacing, atomically. NFS and most FUSE
//   drivers (exfat-fuse among them) refuse the flag with EINVAL, except that the kernel
//   itself answers EEXIST when the new name already finds an entry.
// - On a case-insensitive volume the new spelling of a name finds the old entry. Volumes
//   the kernel drives (vfat, exfat, casefolded ext4) give both spellings one inode, and a
//   plain rename between them reports success and changes nothing; exfat-fuse gives each
//   spelling its own inode number, and there a plain rename does change the spelling.
//   Samba's default share, through gvfs, refuses a plain rename of a folder onto its other
//   spelling ("Directory not empty"), while the moves through a temporary name work.
//
// The routes, and the window each leaves open:
// - The flag works: one renameat2. Nothing left open.
// - The new name finds the entry itself (case-only rename on a case-insensitive volume;
//   proven by one inode, or on exfat-fuse by equal attributes with no other name in the
//   folder that any volume could fold alike): a plain rename, which on such a volume can
//   only rename that entry, then the listing must show the new spelling. Where the kernel
//   took it for a no-op, through a temporary name, every move without replacing; a racer
//   that takes the name while the entry sits under the temporary name keeps it, and the
//   message says where ours is.
// - No flag, files, hard links: link, then retire() the old name. Nothing of another
//   program is removed: what was swapped in under a name of ours is put back.
// - No flag, no hard links (exfat-fuse): an exclusive placeholder (O_CREAT|O_EXCL) under
//   the new name, proven ours (number, size, time, asked of the volume) just before
//   renaming onto it.
// - No flag, folders: a placeholder folder made by us, proven ours the same way; the
//   rename itself refuses it once it is no longer empty.
// - Neither links nor placeholders: look, then rename (moveAfterCheck).
// What no call can close without the flag:
// - an entry another program renames onto a placeholder of ours between our last look and
//   our rename is replaced by our entry (the other program had itself just replaced our
//   placeholder);
// - an empty folder another program renames onto our fresh placeholder folder before our
//   first look at it is taken for ours (no call makes a folder and opens it at once);
// - moving back what retire() found not to be ours, or could not remove, is a look, then a
//   rename, onto a name that was ours a moment before;
// - the temporary names of ours are claimed by a look, then a rename: only an entry made
//   under that very name in between could be replaced.
#include "platform/rename.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/rename_calls.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace nimbrel {

namespace {

// renameat2 through syscall(): works whether or not the C library has the wrapper.
int systemRenameat2(int fromDir, const char* fromName, int toDir, const char* toName,
                    unsigned flags)
{
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, fromName, toDir, toName, flags));
#else
    (void)fromDir, (void)fromName, (void)toDir, (void)toName, (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

int systemLinkat(int fromDir, const char* fromName, int toDir, const char* toName)
{
    return ::linkat(fromDir, fromName, toDir, toName, 0);
}

int systemOpenat(int dir, const char* name, int flags, mode_t mode)
{
    return ::openat(dir, name, flags, mode);
}

// fstatat, and with AT_STATX_FORCE_SYNC a look that asks the volume again instead of the
// kernel's cache: FUSE caches a name's entry and attributes for a while.
int systemFstatat(int dir, const char* name, struct stat* st, int flags)
{
    if (!(flags & AT_STATX_FORCE_SYNC))
        return ::fstatat(dir, name, st, flags);
    struct statx sx;
    if (::statx(dir, name, flags, STATX_BASIC_STATS, &sx) != 0)
        return -1;
    *st = {};
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = sx.stx_ino;
    st->st_mode = sx.stx_mode;
    st->st_nlink = sx.stx_nlink;
    st->st_uid = sx.stx_uid;
    st->st_gid = sx.stx_gid;
    st->st_size = static_cast<off_t>(sx.stx_size);
    st->st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
    st->st_ctim = {static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
    return 0;
}

int systemListNames(int dir, std::vector<std::string>* names)
{
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->push_back(entry->d_name);
    }
    ::closedir(listing);
    return 0;
}

const RenameCalls kSystemCalls{systemRenameat2, ::renameat,    systemLinkat,  ::unlinkat,
                               ::mkdirat,       systemOpenat, systemFstatat, systemListNames};

std::atomic<const RenameCalls*> currentCalls{&kSystemCalls};

// Not an errno: this way of moving does not work on the volume, try the next one.
constexpr int kUnsupported = -1;

// How many taken temporary names to step over before giving up.
constexpr int kTemporaryAttempts = 100;

// A path cut into its folder and its last name. Trailing separators are dropped, so
// "Images/" names the folder Images.
struct PathParts {
    std::string folder;
    std::string name;
};

PathParts split(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

// An open folder that names are taken relative to: the folder stays the same one even if
// its path changes meanwhile. O_PATH needs no read permission, as rename needs none.
class Folder {
public:
    explicit Folder(const std::string& path)
        : fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), error_(fd_ < 0 ? errno : 0)
    {
    }
    ~Folder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }

private:
    int fd_;
    int error_;
};

// One end of a move: a last name in an open folder, and that folder's path for messages.
// The name is referred to, not copied: a pass renames thousands of entries.
struct End {
    int dir;
    const std::string& name;
    const std::string* folder;

    std::string path() const { return joined(*folder, name); }
};

// How a move ended: 0 or an errno, and what is where on disk when the errno alone does not
// say it (the disk is as it was before otherwise).
struct Result {
    Result(int e = 0, std::string w = {}) : err(e), where(std::move(w)) {}
    int err;
    std::string where;
};

bool refusesFlag(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Two looks that found one entry, on volumes that number each spelling apart.
bool sameAttributes(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_mode == b.st_mode && a.st_size == b.st_size
           && a.st_nlink == b.st_nlink && a.st_uid == b.st_uid && a.st_gid == b.st_gid
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A name folded more broadly than any volume folds names (compatibility forms, case), so
// that names a volume may take for one fold to one key. Bytes that are not UTF-8 become
// U+FFFD, which can only make more names alike.
std::u16string folded(const std::string& name)
{
    UErrorCode status = U_ZERO_ERROR;
    std::u16string utf16(name.size(), u'\0');
    int32_t length = 0;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, name.data(),
                         static_cast<int32_t>(name.size()), 0xFFFD, nullptr, &status);
    const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
    if (U_FAILURE(status))
        return std::u16string(name.begin(), name.end());
    utf16.resize(static_cast<std::size_t>(length));
    std::u16string result(utf16.size() * 3 + 8, u'\0');
    const int32_t n = unorm2_normalize(fold, utf16.data(), length, result.data(),
                                       static_cast<int32_t>(result.size()), &status);
    if (U_FAILURE(status))
        return utf16;
    result.resize(static_cast<std::size_t>(n));
    return result;
}

// A name no one else uses, in the hope that the first try is free.
std::string temporaryName()
{
    static std::atomic<unsigned> counter{0};
    return ".nimbrel-rename-" + std::to_string(::getpid()) + '-' + std::to_string(counter++);
}

// Who the new name finds when it is taken.
enum class Taken { Itself, Other, Free, Error };

// The moves, each through the calls table. Every errno comes from the call that failed.
class Mover {
public:
    // `temporary`: the name a case-only rename passes through, or empty for one of ours.
    Mover(const RenameCalls& calls, const std::string& temporary)
        : c_(calls), temporary_(temporary)
    {
    }

    // Moves `from` to `to` unless `to` names another entry (EEXIST, nothing changed).
    Result rename(const End& from, const End& to)
    {
        for (int attempt = 0;; ++attempt) {
            const int err = call(c_.renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(),
                                              RENAME_NOREPLACE));
            const bool flag = !refusesFlag(err);
            if (flag && err != EEXIST)
                return {err};
            if (!flag) {
                Result moved = moveWithoutFlag(from, to);
                if (moved.err != EEXIST || !moved.where.empty())
                    return moved;
            }
            int statErr = 0;
            switch (whoHas(from, to, statErr)) {
            case Taken::Itself: return renameItself(from, to);
            case Taken::Other: return {EEXIST};
            case Taken::Error: return {statErr};
            case Taken::Free:
                if (attempt > 0)
                    return {EEXIST};
                break;  // freed meanwhile: once more
            }
        }
    }

private:
    static int call(int result) { return result < 0 ? errno : 0; }

    int look(const End& end, struct stat& st) const
    {
        return call(c_.fstatat(end.dir, end.name.c_str(), &st, AT_SYMLINK_NOFOLLOW));
    }

    // A look asked of the volume itself, not of the kernel's cache: on exfat-fuse a name
    // spelled otherwise can have been replaced while the kernel still holds the old entry's
    // number for this spelling.
    int lookFresh(const End& end, struct stat& st) const
    {
        return call(c_.fstatat(end.dir, end.name.c_str(), &st,
                               AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC));
    }

    // Whether a fresh look at `end` found our placeholder: 0, ENOENT, EEXIST (another
    // entry) or the errno of the look.
    int stillOurs(const End& end, const struct stat& placeholder) const
    {
        struct stat now;
        if (const int err = lookFresh(end, now))
            return err;
        return samePlaceholder(now, placeholder) ? 0 : EEXIST;
    }

    // A placeholder is empty and untouched: with the number, its size and time must match.
    static bool samePlaceholder(const struct stat& a, const struct stat& b)
    {
        return sameInode(a, b) && a.st_mode == b.st_mode && a.st_size == b.st_size
               && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
    }

    // 1: the folder's listing has `end` spelled exactly so; 0: not; -1: unreadable.
    int listed(const End& end) const
    {
        std::vector<std::string> names;
        if (c_.listNames(end.dir, &names) != 0)
            return -1;
        return std::find(names.begin(), names.end(), end.name) != names.end() ? 1 : 0;
    }

    // `to` is taken: by the entry `from` under another spelling (case-insensitive volume)
    // or by another entry (README.TXT beside readme.txt, two hard links, an alias of some
    // other entry). Only a proof counts as the entry itself.
    Taken whoHas(const End& from, const End& to, int& err) const
    {
        struct stat fromSt, toSt;
        if ((err = look(from, fromSt)) != 0)
            return Taken::Error;
        if ((err = look(to, toSt)) != 0) {
            if (err != ENOENT)
                return Taken::Error;
            err = 0;
            return Taken::Free;
        }
        const bool oneInode = sameInode(fromSt, toSt);
        if (!oneInode && !sameAttributes(fromSt, toSt))
            return Taken::Other;
        if (!sameFolder(from, to))
            return Taken::Other;
        std::vector<std::string> names;
        if (c_.listNames(to.dir, &names) != 0)
            return Taken::Other;
        // A name spelled exactly so is another entry, or another link of this one.
        if (std::find(names.begin(), names.end(), to.name) != names.end()
            || std::find(names.begin(), names.end(), from.name) == names.end())
            return Taken::Other;
        if (oneInode)
            return Taken::Itself;
        // exfat-fuse numbers each spelling apart: the entry is itself when it is the only
        // name in the folder that any volume could take for the new one.
        const std::u16string key = folded(to.name);
        if (folded(from.name) != key)
            return Taken::Other;
        const auto alike = std::count_if(names.begin(), names.end(),
                                         [&key](const std::string& n) { return folded(n) == key; });
        return alike == 1 ? Taken::Itself : Taken::Other;
    }

    static bool sameFolder(const End& a, const End& b)
    {
        if (a.dir == b.dir)
            return true;
        struct stat sa, sb;
        return ::fstat(a.dir, &sa) == 0 && ::fstat(b.dir, &sb) == 0 && sameInode(sa, sb);
    }

    // The new name finds the entry itself, so a plain rename cannot replace anything else:
    // on a case-insensitive volume the new name can find no other entry while the old one
    // is there. The listing then tells whether the new spelling landed.
    Result renameItself(const End& from, const End& to)
    {
        if (const int err = call(c_.renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()))) {
            // Some volumes that ignore case refuse to rename an entry onto its own other
            // spelling: Samba's default share says ENOTEMPTY for a folder, as if the new
            // spelling were another one. The moves through a temporary name never replace,
            // so they settle it by doing it.
            if (err == ENOTEMPTY || err == EEXIST)
                return throughTemporary(from, to);
            return {err};
        }
        std::vector<std::string> names;
        if (c_.listNames(to.dir, &names) != 0)
            return unchecked(to, errno);
        const bool hasTo = std::find(names.begin(), names.end(), to.name) != names.end();
        const bool hasFrom = std::find(names.begin(), names.end(), from.name) != names.end();
        if (hasTo || !hasFrom)
            return {};
        // The kernel took it for a no-op (one inode for both spellings).
        return throughTemporary(from, to);
    }

    // The rename went through, but the listing that shows the spelling could not be read.
    static Result unchecked(const End& to, int err)
    {
        return {err, "renamed, but the folder could not be read to check that the name is "
                         "now spelled " + to.path()};
    }

    // A move that replaces nothing: with the flag where the volume takes it, else the
    // fallbacks.
    Result moveExclusive(const End& from, const End& to)
    {
        const int err = call(c_.renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(),
                                          RENAME_NOREPLACE));
        return refusesFlag(err) ? moveWithoutFlag(from, to) : Result{err};
    }

    // Case-only rename where the kernel will not change a spelling in place: out to a
    // temporary name, then to the new one. Should another entry take the new name in
    // between, ours goes back; should that name be taken too, the message says where ours is.
    Result throughTemporary(const End& from, const End& to)
    {
        std::string temporaryAt;
        const End temporary{from.dir, temporaryAt, from.folder};
        Result parked{EEXIST};
        if (!temporary_.empty()) {
            // The caller's name, recorded beforehand: no other may be used.
            temporaryAt = temporary_;
            parked = moveExclusive(from, temporary);
        }
        for (int attempt = 0; temporary_.empty() && attempt < kTemporaryAttempts
                              && parked.err == EEXIST && parked.where.empty();
             ++attempt) {
            temporaryAt = temporaryName();
            parked = moveExclusive(from, temporary);
        }
        if (parked.err != 0)
            return parked;

        const Result moved = moveExclusive(temporary, to);
        if (moved.err == 0) {
            const int shown = listed(to);
            if (shown < 0)
                return unchecked(to, errno);
            if (shown == 0)
                return {EOPNOTSUPP, "the volume did not keep the spelling " + to.path()};
            return {};
        }
        const Result back = moveExclusive(temporary, from);
        std::string where = moved.where;
        const auto add = [&where](const std::string& more) {
            where += (where.empty() ? "" : "; ") + more;
        };
        if (back.err != 0)
            add(from.path() + " is left as " + temporary.path() + " (moving it back: "
                + std::strerror(back.err) + ")");
        if (!back.where.empty())
            add(back.where);
        return {moved.err, where};
    }

    Result moveWithoutFlag(const End& from, const End& to)
    {
        struct stat st;
        if (const int err = look(from, st))
            return {err};
        Result moved{kUnsupported};
        if (S_ISDIR(st.st_mode)) {
            moved = moveFolderOntoPlaceholder(from, to);
        } else {
            moved = moveFileByLink(from, to, st);
            if (moved.err == kUnsupported)
                moved = moveFileOntoPlaceholder(from, to);
        }
        return moved.err == kUnsupported ? moveAfterCheck(from, to) : moved;
    }

    // Files: link, which fails with EEXIST where the new name is taken, then retire the old
    // name. Volumes without hard links (exFAT, FAT) say kUnsupported.
    Result moveFileByLink(const End& from, const End& to, const struct stat& before)
    {
        if (c_.linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) != 0) {
            const int err = errno;
            const bool noLinks = err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK;
            return {noLinks ? kUnsupported : err};
        }
        // The new name must hold our entry: another program may have renamed its own
        // entry onto it at once, and then ours was never moved.
        struct stat now;
        const int seen = look(to, now);
        if (seen == ENOENT || (seen == 0 && !sameInode(now, before)))
            return {EEXIST};
        if (seen != 0)
            return undoLink(from, to, before, seen);
        // A link count that did not grow proves nothing on volumes that fake it, so then the
        // listing decides: without the new spelling in it, the link landed on the old entry
        // and nothing may be removed. Unread, it proves nothing either way.
        struct stat after;
        if (look(from, after) != 0 || after.st_nlink <= before.st_nlink) {
            const int shown = listed(to);
            if (shown == 0)
                return {EEXIST};
            if (shown < 0)
                return {EIO, from.path() + " and " + to.path() + " may now be two names of one "
                             + "file (the folder could not be read to tell them apart)"};
        }
        const Result removed = retire(from, before);
        if (removed.err == 0)
            return {};
        if (!removed.where.empty())
            return {removed.err, from.path() + " was renamed to " + to.path() + ", but "
                                     + removed.where};
        // The old name stays (a folder that only grows refuses removals): undo the link.
        return undoLink(from, to, before, removed.err);
    }

    // Takes back the link `to` after `err`: the disk is then as it was, or the message says
    // that the file has both names.
    Result undoLink(const End& from, const End& to, const struct stat& ours, int err)
    {
        const Result undone = retire(to, ours);
        if (undone.err == 0)
            return {err};
        return {err, from.path() + " and " + to.path() + " are now two names of one file (the "
                         + "old name could not be removed: " + std::strerror(err) + ")"};
    }

    // Files on volumes without links: an exclusive placeholder under the new name.
    Result moveFileOntoPlaceholder(const End& from, const End& to)
    {
        const int fd = c_.openat(to.dir, to.name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int err = errno;
            return {(err == EPERM || err == EOPNOTSUPP || err == ENOSYS) ? kUnsupported : err};
        }
        // The descriptor tells which entry is ours; the fresh look, its attributes as the
        // volume reports them.
        struct stat made, placeholder;
        const int madeErr = ::fstat(fd, &made) == 0 ? 0 : errno;
        ::close(fd);
        const int seen = madeErr ? madeErr : lookFresh(to, placeholder);
        if (seen == ENOENT || (seen == 0 && !samePlaceholder(placeholder, made)))
            return {EEXIST};  // taken over at once: theirs stays
        if (seen != 0)
            return {seen, to.path() + " is left as an empty file made by this rename"};
        return moveOntoPlaceholder(from, to, placeholder);
    }

    // Folders: a placeholder folder under the new name; rename(2) replaces an empty folder
    // and refuses one that someone filled meanwhile.
    Result moveFolderOntoPlaceholder(const End& from, const End& to)
    {
        if (c_.mkdirat(to.dir, to.name.c_str(), 0700) != 0) {
            const int err = errno;
            return {(err == EPERM || err == EOPNOTSUPP || err == ENOSYS) ? kUnsupported : err};
        }
        // Looked at right after making it: a folder swapped in between the two calls would
        // be taken for ours. There is no call that makes a folder and opens it at once.
        struct stat placeholder;
        if (lookFresh(to, placeholder) != 0 || !S_ISDIR(placeholder.st_mode))
            return {EEXIST};
        return moveOntoPlaceholder(from, to, placeholder);
    }

    Result moveOntoPlaceholder(const End& from, const End& to, const struct stat& placeholder)
    {
        // The last look before replacing: the placeholder must still be ours. What stays
        // open: an entry renamed onto the name between this look and the rename.
        const int seen = stillOurs(to, placeholder);
        if (seen == ENOENT || seen == EEXIST)
            return {EEXIST};  // taken over by another program: theirs stays
        if (seen != 0)
            return dropPlaceholder(to, placeholder, seen);
        if (c_.renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) == 0)
            return {};
        const int err = errno;
        const Result dropped = dropPlaceholder(to, placeholder, err);
        // A volume that will not rename onto a folder: try the last resort.
        const bool noReplace = err == ENOTEMPTY || err == EEXIST || err == EPERM
                               || err == EOPNOTSUPP || err == ENOSYS || err == EISDIR;
        if (dropped.err == err && dropped.where.empty() && noReplace && S_ISDIR(placeholder.st_mode))
            return {kUnsupported};
        return dropped;
    }

    // Removes our placeholder after `err`, if it is still ours.
    Result dropPlaceholder(const End& to, const struct stat& placeholder, int err)
    {
        const bool folder = S_ISDIR(placeholder.st_mode);
        const Result removed = retire(to, placeholder, true);
        if (!removed.where.empty())
            return {err, removed.where};
        if (removed.err == ENOTEMPTY && folder)
            return {EEXIST};  // filled meanwhile: the name belongs to another entry now
        if (removed.err != 0)
            return {err, to.path() + " is left as an empty " + (folder ? "folder" : "file")
                             + " made by this rename (removing it: " + std::strerror(removed.err)
                             + ")"};
        return {err};
    }

    // Removes the name `end` if it still names the entry `ours`. The name first moves to a
    // private temporary name and is checked there, so an entry that another program put
    // under the name just before is moved back rather than removed. Result 0 also when the
    // name no longer holds our entry: nothing of ours is left to remove. A failed removal
    // with an empty `where` left the disk as it was. Moving back is a look, then a rename
    // (the name was ours a moment ago): a move that cannot replace would itself need a
    // removal here, which is what just failed or was not ours to make.
    Result retire(const End& end, const struct stat& ours, bool placeholder = false)
    {
        const auto isOurs = [&](const struct stat& st) {
            return placeholder ? samePlaceholder(st, ours) : sameInode(st, ours);
        };
        struct stat st;
        if (const int err = placeholder ? lookFresh(end, st) : look(end, st))
            return {err == ENOENT ? 0 : err};
        if (!isOurs(st))
            return {};
        std::string parkedAt;
        const End parked{end.dir, parkedAt, end.folder};
        int free = EEXIST;
        for (int attempt = 0; attempt < kTemporaryAttempts && free != ENOENT; ++attempt) {
            parkedAt = temporaryName();
            free = look(parked, st);
        }
        if (free != ENOENT)
            return {free == 0 ? EEXIST : free};
        // Look-then-rename onto a private name: only an entry made under that very name
        // in between could be replaced.
        if (const int err = call(c_.renameat(end.dir, end.name.c_str(), parked.dir,
                                             parked.name.c_str())))
            return {err};
        const int seen = placeholder ? lookFresh(parked, st) : look(parked, st);
        if (seen == ENOENT)
            return {};  // taken away at once by whoever put it there
        int err = seen;
        if (seen == 0 && isOurs(st)) {
            if (c_.unlinkat(parked.dir, parked.name.c_str(), S_ISDIR(ours.st_mode) ? AT_REMOVEDIR : 0)
                == 0)
                return {};
            err = errno;
        }
        if (err != 0) {
            // Ours but not removable, or not to be told apart: back under its name.
            if (moveAfterCheck(parked, end).err == 0)
                return {err};
            return {err, end.path() + " is left as " + parked.path() + " (removing it: "
                             + std::strerror(err) + ")"};
        }
        if (moveAfterCheck(parked, end).err == 0)
            return {};
        return {EEXIST, "another entry that took the name " + end.path() + " meanwhile is now "
                            + parked.path()};
    }

    // The last resort, for volumes that can neither link nor make a placeholder: look, then
    // rename. An entry created under the new name between the look and the rename would be
    // replaced: a window of a few microseconds, on volumes that offer nothing better.
    Result moveAfterCheck(const End& from, const End& to)
    {
        struct stat st;
        const int err = look(to, st);
        if (err == 0)
            return {EEXIST};
        if (err != ENOENT)
            return {err};
        return {call(c_.renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()))};
    }

    const RenameCalls& c_;
    const std::string& temporary_;
};

SysError reported(const Result& result)
{
    if (result.err == 0)
        return SysError::none();
    if (result.where.empty())
        return SysError::fromErrno(result.err);
    SysError error = SysError::fromErrno(result.err, result.where);
    error.where = result.where;
    return error;
}

// The rename between two open folders, once the names are checked.
SysError renameBetween(const End& from, const End& to, const std::string& temporary)
{
    return reported(
        Mover(*currentCalls.load(std::memory_order_relaxed), temporary).rename(from, to));
}

// Checks that need no disk: an empty or too long name. A lowered name can be longer than
// the original (U+023A takes 2 bytes, its lower case U+2C65 takes 3).
SysError checkNames(const std::string& from, const std::string& fromName, const std::string& to,
                    const std::string& toName)
{
    if (fromName.empty())
        return SysError::fromErrno(from.empty() ? ENOENT : EBUSY);
    if (toName.empty())
        return SysError::fromErrno(to.empty() ? ENOENT : EBUSY);
    if (toName.size() > NAME_MAX)
        return SysError::fromErrno(ENAMETOOLONG);
    return SysError::none();
}

}  // namespace

SysError renameNoReplace(const std::string& from, const std::string& to,
                         const std::string& temporary)
{
    // The passes rename names that are already lower case to themselves: nothing to do,
    // but a name that is not there is no success.
    if (from == to) {
        struct stat st {};
        if (from.empty() || lstat(from.c_str(), &st) != 0)
            return SysError::fromErrno(from.empty() ? ENOENT : errno);
        return SysError::none();
    }

    const PathParts fromParts = split(from);
    const PathParts toParts = split(to);
    if (SysError error = checkNames(from, fromParts.name, to, toParts.name))
        return error;

    const Folder fromFolder(fromParts.folder);
    if (fromFolder.error())
        return SysError::fromErrno(fromFolder.error());
    if (toParts.folder == fromParts.folder) {
        return renameBetween({fromFolder.fd(), fromParts.name, &fromParts.folder},
                             {fromFolder.fd(), toParts.name, &fromParts.folder}, temporary);
    }
    const Folder toFolder(toParts.folder);
    if (toFolder.error())
        return SysError::fromErrno(toFolder.error());
    return renameBetween({fromFolder.fd(), fromParts.name, &fromParts.folder},
                         {toFolder.fd(), toParts.name, &toParts.folder}, temporary);
}

RenameFolder::RenameFolder(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
    if (fd_ < 0)
        error_ = SysError::fromErrno(errno, path);
}

RenameFolder::RenameFolder(int folderFd, const std::string& path)
    : path_(path), fd_(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0))
{
    if (fd_ < 0)
        error_ = SysError::fromErrno(errno, path);
}

RenameFolder::~RenameFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

SysError RenameFolder::rename(const std::string& fromName, const std::string& toName,
                              const std::string& temporary)
{
    if (error_)
        return error_;
    if (fromName == toName) {
        struct stat st {};
        if (fromName.empty() || ::fstatat(fd_, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return SysError::fromErrno(fromName.empty() ? ENOENT : errno);
        return SysError::none();
    }
    // Names only: a separator would reach outside the folder.
    if (fromName.find('/') != std::string::npos || toName.find('/') != std::string::npos)
        return SysError::fromErrno(EINVAL);
    if (SysError error = checkNames(path_, fromName, path_, toName))
        return error;
    return renameBetween({fd_, fromName, &path_}, {fd_, toName, &path_}, temporary);
}

const RenameCalls& systemRenameCalls() { return kSystemCalls; }

const RenameCalls& renameCalls() { return *currentCalls.load(std::memory_order_relaxed); }

void setRenameCalls(const RenameCalls* calls)
{
    currentCalls.store(calls ? calls : &kSystemCalls, std::memory_order_relaxed);
}

}  // namespace nimbrel
