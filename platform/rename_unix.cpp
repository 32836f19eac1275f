// Renaming without replacing, for Linux. The promise is in platform/rename.h.
//
// Facts that shape this file (Linux 6.x):
// - rename(2) silently replaces a file, or an empty folder, that has the new name.
// - On case-insensitive volumes that the kernel drives itself (vfat, exfat, casefolded
//   ext4) a plain rename("README.TXT", "readme.txt") reports success and changes nothing,
//   while renameat2 with RENAME_NOREPLACE reports EEXIST: the new name finds the old entry.
// - NFS and most FUSE drivers (exfat-fuse among them) refuse RENAME_NOREPLACE with EINVAL.
//
// So every step here is a move that cannot replace anything (moveNoReplace), and EEXIST is
// settled by doing: move the entry to a temporary name, then to the new name. Only when the
// new name was the old entry under another spelling does the second move find it free.
#include "platform/rename.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace nimbrel {

namespace {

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

// One end of a move: a last name in an open folder.
struct End {
    int dir;
    std::string name;
};

bool refusesFlag(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// renameat2 through syscall(): works whether or not the C library has the wrapper.
int renameAt2(const End& from, const End& to, unsigned flags)
{
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, from.dir, from.name.c_str(), to.dir, to.name.c_str(), flags) == 0)
        return 0;
    return errno;
#else
    (void)from;
    (void)to;
    (void)flags;
    return ENOSYS;
#endif
}

// Whether the folder listing holds `name` spelled exactly so. A listing that cannot be
// read counts as holding it: then the system's own report is all there is to go by.
bool listingHas(int dir, const std::string& name)
{
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return true;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        if (name == entry->d_name) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// Files: link, then remove the old name. The link fails with EEXIST where the new name is
// taken, so nothing is replaced. Volumes without hard links (exFAT, FAT) say kUnsupported.
int moveFileByLink(const End& from, const End& to, const struct stat& before)
{
    if (::linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0) != 0) {
        const int err = errno;
        const bool noLinks = err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK;
        return noLinks ? kUnsupported : err;
    }
    // Removing the old name is safe only if the link added a name. A link count that did
    // not grow proves nothing on volumes that fake it, so then the listing decides: without
    // the new spelling in it, the link landed on the old entry and nothing may be removed.
    struct stat after;
    const bool grew = ::fstatat(from.dir, from.name.c_str(), &after, AT_SYMLINK_NOFOLLOW) == 0
                      && after.st_nlink > before.st_nlink;
    if (!grew && !listingHas(to.dir, to.name))
        return EEXIST;
    if (::unlinkat(from.dir, from.name.c_str(), 0) != 0) {
        const int err = errno;
        ::unlinkat(to.dir, to.name.c_str(), 0);
        return err;
    }
    return 0;
}

// Folders: create the new name as an empty folder, which fails with EEXIST where the name
// is taken, then rename the folder onto that placeholder of ours; rename(2) replaces an
// empty folder. A placeholder that someone fills meanwhile makes the rename fail with
// ENOTEMPTY and stays theirs.
int moveFolderByPlaceholder(const End& from, const End& to)
{
    if (::mkdirat(to.dir, to.name.c_str(), 0700) != 0) {
        const int err = errno;
        return (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) ? kUnsupported : err;
    }
    if (::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) == 0)
        return 0;
    const int err = errno;
    if (::unlinkat(to.dir, to.name.c_str(), AT_REMOVEDIR) != 0)
        return EEXIST;  // filled meanwhile: the new name belongs to another entry now
    // A volume that will not rename onto a folder: try the last resort.
    const bool noReplace = err == ENOTEMPTY || err == EEXIST || err == EPERM
                           || err == EOPNOTSUPP || err == ENOSYS;
    return noReplace ? kUnsupported : err;
}

// The last resort, for volumes that can neither link nor rename onto a folder: look, then
// rename. This is not atomic: an entry created under the new name between the look and
// the rename would be replaced. The window is a few microseconds, on volumes that offer
// nothing better.
int moveAfterCheck(const End& from, const End& to)
{
    struct stat st;
    if (::fstatat(to.dir, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    if (::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) != 0)
        return errno;
    return 0;
}

// Moves `from` to `to` unless `to` names an entry, which gives EEXIST; that entry may be
// `from` itself under another spelling. Returns 0 or an errno.
int moveNoReplace(const End& from, const End& to)
{
    const int err = renameAt2(from, to, RENAME_NOREPLACE);
    if (!refusesFlag(err))
        return err;
    struct stat st;
    if (::fstatat(from.dir, from.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const int moved = S_ISDIR(st.st_mode) ? moveFolderByPlaceholder(from, to)
                                          : moveFileByLink(from, to, st);
    return moved == kUnsupported ? moveAfterCheck(from, to) : moved;
}

// A name no one else uses, in the hope that the first try is free.
std::string temporaryName()
{
    static std::atomic<unsigned> counter{0};
    return ".nimbrel-rename-" + std::to_string(::getpid()) + '-' + std::to_string(counter++);
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

// The new name is taken: by the entry itself under another spelling (case-insensitive
// volume) or by another entry (README.TXT beside readme.txt, two hard links). Move through
// a temporary name in the old folder: the second move succeeds only if the new name left
// with the old one. Otherwise the entry goes back and the clash is reported.
// `fromPath`, `fromFolder` and `toPath` are only for messages.
SysError renameThroughTemporary(const End& from, const End& to, const std::string& fromPath,
                                const std::string& fromFolder, const std::string& toPath)
{
    End temporary{from.dir, {}};
    int err = EEXIST;
    for (int attempt = 0; attempt < kTemporaryAttempts && err == EEXIST; ++attempt) {
        temporary.name = temporaryName();
        err = moveNoReplace(from, temporary);
    }
    if (err != 0)
        return SysError::fromErrno(err);

    const int moved = moveNoReplace(temporary, to);
    if (moved == 0) {
        // The names were one entry; make sure the volume kept the new spelling.
        if (!listingHas(to.dir, to.name))
            return SysError::fromErrno(EOPNOTSUPP,
                                       "the volume did not keep the spelling " + toPath);
        return SysError::none();
    }
    const int back = moveNoReplace(temporary, from);
    if (back != 0) {
        return SysError::fromErrno(moved, fromPath + " is left as "
                                              + joined(fromFolder, temporary.name)
                                              + " (moving it back: " + std::strerror(back) + ")");
    }
    return SysError::fromErrno(moved);
}

// The rename between two open folders, once the names are checked.
SysError renameBetween(const End& from, const End& to, const std::string& fromPath,
                       const std::string& fromFolder, const std::string& toPath)
{
    const int err = moveNoReplace(from, to);
    if (err == 0)
        return SysError::none();
    if (err != EEXIST)
        return SysError::fromErrno(err);
    return renameThroughTemporary(from, to, fromPath, fromFolder, toPath);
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

SysError renameNoReplace(const std::string& from, const std::string& to)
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
        return renameBetween({fromFolder.fd(), fromParts.name}, {fromFolder.fd(), toParts.name},
                             from, fromParts.folder, to);
    }
    const Folder toFolder(toParts.folder);
    if (toFolder.error())
        return SysError::fromErrno(toFolder.error());
    return renameBetween({fromFolder.fd(), fromParts.name}, {toFolder.fd(), toParts.name}, from,
                         fromParts.folder, to);
}

RenameFolder::RenameFolder(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
    if (fd_ < 0)
        error_ = SysError::fromErrno(errno, path);
}

RenameFolder::~RenameFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

SysError RenameFolder::rename(const std::string& fromName, const std::string& toName)
{
    if (error_)
        return error_;
    const std::string from = joined(path_, fromName);
    const std::string to = joined(path_, toName);
    if (fromName == toName) {
        struct stat st {};
        if (fromName.empty() || ::fstatat(fd_, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return SysError::fromErrno(fromName.empty() ? ENOENT : errno);
        return SysError::none();
    }
    // Names only: a separator would reach outside the folder.
    if (fromName.find('/') != std::string::npos || toName.find('/') != std::string::npos)
        return SysError::fromErrno(EINVAL);
    if (SysError error = checkNames(from, fromName, to, toName))
        return error;
    return renameBetween({fd_, fromName}, {fd_, toName}, from, path_, to);
}

}  // namespace nimbrel
