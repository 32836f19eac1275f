#include "site/page_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return SysError::fromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return SysError::fromErrno(errno);
    stamp = stampFrom(st);
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(bytes.size() + 4096);  // grown since fstat: read on to the end
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return SysError::fromErrno(errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return {};
}

SysError replacePage(const std::string& path, const std::string& bytes, unsigned mode)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string temporary = folder + "/.nimbrel-XXXXXX";
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return SysError::fromErrno(errno);
    auto fail = [&](int err) {
        ::close(fd.release());
        ::unlink(temporary.c_str());
        return SysError::fromErrno(err);
    };
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0) {
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Another owner cannot be given by an ordinary user: the new file is theirs.
        }
    }
    if (::fchmod(fd.get(), mode & 07777) != 0)
        return fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fdatasync(fd.get()) != 0)
        return fail(errno);
    if (::close(fd.release()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return SysError::fromErrno(err);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return SysError::fromErrno(err);
    }
    return {};
}

}  // namespace nimbrel::site
