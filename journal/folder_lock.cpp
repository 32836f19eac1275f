// The folder locks: the folder "locks" in the state folder holds one file per running
// command, <digest of the folder's real path>.lock, holding the folder and the command and
// locked by the command's open file description while it runs. Looking at the others and
// taking one's own is done under a short lock of the file "registry" there.
#include "journal/folder_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "journal/journal_format.h"
#include "journal/storage.h"
#include "platform/paths.h"

namespace nimbrel::journal {

namespace {

// Whether one of the folders lies inside the other, or they are the same.
bool related(const std::string& a, const std::string& b)
{
    const auto within = [](const std::string& inner, const std::string& outer) {
        return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0
               && (outer.back() == '/' || inner[outer.size()] == '/');
    };
    return a == b || within(a, b) || within(b, a);
}

// Whether another open file description holds a lock on `fd`'s file.
bool lockedElsewhere(int fd)
{
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

class Registry {
public:
    explicit Registry(const std::string& folder)
        : fd_(::open(joinPath(folder, "registry").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~Registry()
    {
        if (fd_ >= 0)
            ::close(fd_);  // lets the lock go
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace

FolderLock::FolderLock(const std::string& folder, const std::string& command)
    : folder_(storage::canonicalFolder(folder))
{
    const std::string where = joinPath(stateFolder(), "locks");
    if (storage::makeFolders(where) != 0)
        return;
    const Registry registry(where);
    if (!registry.ok())
        return;

    std::vector<std::string> names;
    if (DIR* listing = ::opendir(where.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0)
                names.push_back(name);
        }
        ::closedir(listing);
    }
    for (const std::string& name : names) {
        const std::string path = joinPath(where, name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (!lockedElsewhere(fd)) {
            ::unlink(path.c_str());  // left by a run that ended or was killed
            ::close(fd);
            continue;
        }
        std::string text;
        storage::readFile(path, text, 1 << 16);
        ::close(fd);
        const std::size_t cut = text.find('\n');
        const std::string theirs = text.substr(0, cut);
        const std::string theirCommand =
            cut == std::string::npos ? std::string() : text.substr(cut + 1);
        if (!related(theirs, folder_))
            continue;
        refusal_ = folder_ + " is busy: Nimbrel is running \"" + theirCommand + "\" on "
                   + theirs + ". One change at a time: try again when it has finished.";
        return;
    }

    char name[40];
    std::snprintf(name, sizeof name, "%016" PRIx64 ".lock", format::digest(folder_));
    file_ = joinPath(where, name);
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const std::string text = folder_ + '\n' + command;
    if (fd_ < 0 || ::fcntl(fd_, F_OFD_SETLK, &lock) != 0 || ::ftruncate(fd_, 0) != 0
        || !storage::writeAll(fd_, text.data(), text.size())) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        file_.clear();
    }
}

FolderLock::~FolderLock()
{
    if (fd_ < 0)
        return;
    // Removed under the registry's lock, so that no one takes the file for a live run's
    // after it is gone, nor removes another's.
    const Registry registry(parentOf(file_));
    ::unlink(file_.c_str());
    ::close(fd_);
}

}  // namespace nimbrel::journal
