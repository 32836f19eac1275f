#include "viewer/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/paths.h"

namespace nimbrel {

namespace {

SysError lastError() { return SysError::fromErrno(errno); }

// A fresh name for the temporary file, unlikely to be taken; the caller still creates it
// exclusively.
std::string temporaryName(const std::string& folder)
{
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    char name[80];
    std::snprintf(name, sizeof name, ".nimbrel-save-%ld-%u-%llx.tmp", static_cast<long>(getpid()),
                  counter++, static_cast<unsigned long long>(ticks) & 0xFFFFFFULL);
    return joinPath(folder, name);
}

SysError writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

SysError InputFile::open(const std::string& path)
{
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return lastError();
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    if (err) {
        ::close(fd);
        return SysError::fromErrno(err);
    }
    fd_ = fd;
    return {};
}

SysError InputFile::readAll(std::size_t limit, std::string& bytes)
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return lastError();
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > limit)
        return SysError::fromErrno(EFBIG);
    // One read of the stated size, and one more that should find the end. A file that
    // grows meanwhile is read on up to the limit.
    // Two bytes to spare, so that the line end the text box may add fits without a copy.
    std::string buffer;
    buffer.reserve(size + 3);
    buffer.resize(size + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == buffer.size()) {
            if (buffer.size() > limit)
                return SysError::fromErrno(EFBIG);
            buffer.resize(std::min(limit + 1, buffer.size() * 2 + 4096));
        }
        const ssize_t n = ::read(fd_, buffer.data() + used, buffer.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    if (used > limit)
        return SysError::fromErrno(EFBIG);
    buffer.resize(used);
    bytes = std::move(buffer);
    return {};
}

void InputFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

SysError replaceFile(const std::string& folder, const std::string& target,
                     std::initializer_list<std::string_view> pieces)
{
    struct stat old {};
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return SysError::fromErrno(EISDIR);
    // The rename would replace a read-only file too; a file the user protected is kept.
    if (exists && !S_ISLNK(old.st_mode) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return lastError();
    // Root passes the check above whatever the mode says; a file that nobody may write is
    // read-only for root as well.
    if (exists && S_ISREG(old.st_mode) && (old.st_mode & 0222) == 0)
        return SysError::fromErrno(EACCES);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporaryName(folder);
        // 0666 less the umask, as any new file gets.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return lastError();
    }
    if (fd < 0)
        return SysError::fromErrno(EEXIST);

    SysError error;
    for (const std::string_view piece : pieces)
        if (!error)
            error = writeAll(fd, piece);
    if (!error && exists && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = lastError();
    if (!error && ::fsync(fd) != 0)
        error = lastError();
    if (::close(fd) != 0 && !error)
        error = lastError();
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0)
        error = lastError();
    if (error) {
        ::unlink(temp.c_str());
        return error;
    }
    // The new name itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace nimbrel
