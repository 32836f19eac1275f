// Calls made apart, in a forked copy of the process. A thread would not do: a thread stuck
// in a call on a FUSE volume whose daemon never answers keeps the whole process from ending,
// and with it every descriptor it holds (the folder lock among them).
#include "platform/blocking_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace nimbrel {

namespace {

// Everything but `keep` is closed in the copy, and its standard streams lead nowhere, so
// that it holds no lock, pipe or file of the program's while it waits: a pipe that reads
// the program's output would otherwise not end until the copy does.
void closeAllBut(int keep, int nowhere)
{
    for (int fd = 0; fd < 3; ++fd)
        ::dup2(nowhere, fd);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep)
            ::close(fd);
}

void writeAll(int fd, const void* data, std::size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

ApartResult callApart(const std::function<int()>& call, std::chrono::milliseconds timeout)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {true, errno};
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Two forks: the middle process ends at once, so the copy that makes the call belongs
    // to no one here and is reaped by the system whenever it ends.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        if (nowhere >= 0)
            ::close(nowhere);
        return {true, err};
    }
    if (middle == 0) {
        if (::fork() != 0)
            ::_exit(0);
        ::signal(SIGPIPE, SIG_IGN);
        closeAllBut(fds[1], nowhere);
        const int result = call();
        writeAll(fds[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (nowhere >= 0)
        ::close(nowhere);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    ApartResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int value = 0;
    std::size_t got = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&value) + got, sizeof value - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the copy ended without a word: it could not be made to run
        got += static_cast<std::size_t>(n);
        if (got == sizeof value) {
            result = {true, value};
            break;
        }
    }
    ::close(fds[0]);
    if (!result.answered && got == 0 && std::chrono::steady_clock::now() < deadline)
        result = {true, ECHILD};
    return result;
}

ApartResult probeFolder(const std::string& path, bool writable, std::chrono::milliseconds timeout)
{
    // Everything the copy needs is made here: it may only make system calls.
    const std::string probeName = ".nimbrel-probe-" + std::to_string(::getpid());
    const char* folder = path.c_str();
    const char* name = probeName.c_str();
    return callApart(
        [folder, name, writable]() -> int {
            const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0)
                return errno;
            struct statvfs vfs;
            if (::fstatvfs(dir, &vfs) != 0)
                return errno;
            if (!writable)
                return 0;
            const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                return errno;
            ::close(fd);
            if (::unlinkat(dir, name, 0) != 0)
                return errno;
            return 0;
        },
        timeout);
}

}  // namespace nimbrel
