#include "site/page_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/rename.h"
#include "platform/rename_calls.h"

namespace nimbrel::site {

namespace {

PageStamp stampFrom(const struct stat& st)
{
    PageStamp stamp;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.inode = st.st_ino;
    stamp.mode = st.st_mode;
    return stamp;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace

SysError stampOf(const std::string& path, PageStamp& stamp)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return SysError::fromErrno(errno);
    stamp = stampFrom(st);
    return {};
}

SysError readPage(const std::string& path, std::string& bytes, PageStamp& stamp)
{
    // Without waiting: a FIFO put in the page's place since the listing would block the
    // open until something writes to it. Only a regular file is read.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return SysError::fromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return SysError::fromErrno(errno);
    if (!S_ISREG(st.st_mode))
        return {EINVAL, "not a regular file"};
    stamp = stampFrom(st);
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    char more[4096];  // the end is found here, so that the page is not moved to grow it
    for (;;) {
        const bool full = done == bytes.size();
        const ssize_t n = full ? ::read(fd.get(), more, sizeof more)
                               : ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return SysError::fromErrno(errno);
        }
        if (n == 0)
            break;
        if (full)
            bytes.append(more, static_cast<std::size_t>(n));  // grown since fstat
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return {};
}

namespace {

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The owner and mode of the page, given to its new file. Each change of a file's owner or
// mode is a write to the disk's journal: only what differs is changed.
bool takeOver(int fd, const std::string& path, unsigned mode)
{
    struct stat made {}, old {};
    if (::fstat(fd, &made) != 0)
        return false;
    bool chowned = false;
    if (::lstat(path.c_str(), &old) == 0
        && (old.st_uid != made.st_uid || old.st_gid != made.st_gid))
        chowned = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    // Only root can give a file another owner: else the new file stays the user's. A
    // change of owner clears the set-user-ID and set-group-ID bits: the mode goes after it.
    // A share that refuses a mode (EPERM, ENOTSUP) still takes the bytes: the mode is
    // looked at once the page is in place, and reported there.
    if ((chowned || (made.st_mode & 07777) != (mode & 07777)) && ::fchmod(fd, mode & 07777) != 0)
        return errno == EPERM || errno == ENOTSUP || errno == ENOSYS;
    return true;
}

}  // namespace

PendingPage::PendingPage(const std::string& path, std::string_view bytes, unsigned mode)
    : path_(path), mode_(mode)
{
    // First choice: a file without a name, which vanishes if the run is killed.
    // Made with the page's mode at once, which the umask (or the folder's default ACL)
    // may change: takeOver() then puts it right.
    fd_ = ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777);
    if (fd_ < 0) {
        bytes_ = bytes;  // written under a temporary name by commit()
        return;
    }
    if (!takeOver(fd_, path, mode) || !writeAll(fd_, bytes)) {
        error_ = SysError::fromErrno(errno);
        ::close(fd_);
        fd_ = -1;
    }
}

PendingPage::PendingPage(PendingPage&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::move(other.temporary_)),
      bytes_(std::move(other.bytes_)), mode_(other.mode_), fd_(other.fd_),
      error_(std::move(other.error_)), modeKept_(other.modeKept_)
{
    other.fd_ = -1;
    other.temporary_.clear();
}

SysError PendingPage::writeNamed(const std::string& temporary)
{
    temporary_ = folderOf(path_) + (temporary.empty() ? "/.nimbrel-XXXXXX" : '/' + temporary);
    Fd fd(temporary.empty() ? ::mkostemp(temporary_.data(), O_CLOEXEC)
                            : ::open(temporary_.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        temporary_.clear();
        return SysError::fromErrno(errno);
    }
    if (!takeOver(fd.get(), path_, mode_) || !writeAll(fd.get(), bytes_) ||
        ::fdatasync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        const SysError error = SysError::fromErrno(errno);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return error;
    }
    return {};
}

PendingPage::~PendingPage()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

bool sameFile(const PageStamp& now, const PageStamp& read, bool inodes)
{
    return now.size == read.size && now.mtimeNs == read.mtimeNs &&
           (!inodes || now.inode == read.inode);
}

namespace {

// Whether `path` still leads to the file that was read: on a volume that ignores case a
// name may lead to another entry that differs only in case, or the page may have been
// moved away and another file put under its name. ESTALE when it does not.
SysError stillTheFileRead(const RenameCalls& calls, const std::string& path,
                          const PageStamp* read, bool inodes)
{
    if (!read)
        return {};
    struct stat st {};
    if (calls.fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return SysError::fromErrno(errno);
    if (!S_ISREG(st.st_mode) || !sameFile(stampFrom(st), *read, inodes))
        return {ESTALE, "its name no longer leads to the file that was read, so nothing was "
                        "replaced"};
    return {};
}

}  // namespace

SysError PendingPage::commit(const Placing& placing, int* replaced)
{
    const RenameCalls& calls = renameCalls();
    if (replaced)
        *replaced = -1;
    if (error_)
        return error_;
    const std::string& temporary = placing.temporary;
    if (fd_ >= 0) {
        // Give the new file a name, then put it in the page's place.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; temporary_.empty(); ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "/.nimbrel-%d-%d", static_cast<int>(::getpid()),
                          std::rand() % 1000000);
            const std::string name =
                folderOf(path_) + (temporary.empty() ? std::string(suffix) : '/' + temporary);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                temporary_ = name;
            else if (errno != EEXIST || attempt > 100 || !temporary.empty())
                return SysError::fromErrno(errno);
        }
        ::close(fd_);
        fd_ = -1;
    } else if (const SysError error = writeNamed(temporary)) {
        return error;
    }
    auto dropNew = [&](SysError error) {
        calls.unlinkat(AT_FDCWD, temporary_.c_str(), 0);
        temporary_.clear();
        return error;
    };
    if (SysError error = stillTheFileRead(calls, path_, placing.read, placing.inodes))
        return dropNew(std::move(error));
    if (!placing.backup.empty()) {
        // In steps: the old file under the backup name, the new file under the page's name,
        // the backup removed. Neither move replaces anything.
        const std::string backup = folderOf(path_) + '/' + placing.backup;
        if (SysError error = renameNoReplace(path_, backup))
            return dropNew(std::move(error));
        if (SysError error = renameNoReplace(temporary_, path_)) {
            if (const SysError back = renameNoReplace(backup, path_))
                error.description += "; the page's old file is left as " + placing.backup +
                                     " (" + back.description + ")";
            return dropNew(std::move(error));
        }
        temporary_.clear();
        calls.unlinkat(AT_FDCWD, backup.c_str(), 0);
        noteMode();
        return {};
    }
    if (replaced)
        *replaced = ::open(path_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (calls.renameat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str()) != 0) {
        const SysError error = SysError::fromErrno(errno);
        if (replaced && *replaced >= 0) {
            ::close(*replaced);
            *replaced = -1;
        }
        return dropNew(error);
    }
    temporary_.clear();
    noteMode();
    return {};
}

void PendingPage::noteMode()
{
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && (st.st_mode & 07777) != (mode_ & 07777))
        modeKept_ = static_cast<unsigned>(st.st_mode & 07777);
}

BackgroundCloser::BackgroundCloser(unsigned threads)
{
    for (unsigned t = 0; t < threads; ++t)
        threads_.emplace_back(&BackgroundCloser::work, this);
}

BackgroundCloser::~BackgroundCloser()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void BackgroundCloser::close(int fd)
{
    if (fd < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fds_.push_back(fd);
    }
    ready_.notify_one();
}

void BackgroundCloser::work()
{
    for (;;) {
        int fd = -1;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return ending_ || !fds_.empty(); });
            if (fds_.empty())
                return;
            fd = fds_.front();
            fds_.pop_front();
        }
        ::close(fd);
    }
}

SysError flushVolume(const std::string& path)
{
    Fd fd(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::syncfs(fd.get()) != 0)
        return SysError::fromErrno(errno);
    return {};
}

}  // namespace nimbrel::site
