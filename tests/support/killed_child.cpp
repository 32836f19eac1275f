#include "tests/support/killed_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "platform/rename_calls.h"

namespace nimbrel::test {

namespace {

std::size_t changesLeft = 0;

void changed()
{
    if (changesLeft > 0 && --changesLeft == 0)
        ::kill(::getpid(), SIGKILL);
}

int countedRenameat2(int fromDir, const char* fromName, int toDir, const char* toName,
                     unsigned flags)
{
    const int result = systemRenameCalls().renameat2(fromDir, fromName, toDir, toName, flags);
    if (result == 0)
        changed();
    return result;
}

int countedRenameat(int fromDir, const char* fromName, int toDir, const char* toName)
{
    const int result = systemRenameCalls().renameat(fromDir, fromName, toDir, toName);
    if (result == 0)
        changed();
    return result;
}

// Walks by open folder handles, so that a tree deeper than a path can name is read whole.
// The names in the open folder, without "." and "..".
std::vector<std::string> namesIn(int dirFd)
{
    std::vector<std::string> names;
    const int listingFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listingFd < 0 ? nullptr : ::fdopendir(listingFd);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

void collect(int dirFd, const std::string& rel, std::map<std::string, std::string>& out)
{
    for (const std::string& name : namesIn(dirFd)) {
        const std::string path = rel.empty() ? name : rel + "/" + name;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        std::ostringstream state;
        state << st.st_uid << ':' << st.st_gid << ':' << std::oct << st.st_mode << std::dec;
        if (S_ISREG(st.st_mode)) {
            state << ':' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ':';
            const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
            char buffer[4096];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                state.write(buffer, n);
            if (fd >= 0)
                ::close(fd);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlinkat(dirFd, name.c_str(), target, sizeof target);
            state << ':' << std::string(target, n > 0 ? std::size_t(n) : 0);
        }
        out[path] = state.str();
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child >= 0) {
                collect(child, path, out);
                ::close(child);
            }
        }
    }
}

void removeBelow(int dirFd)
{
    for (const std::string& name : namesIn(dirFd)) {
        const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
            removeBelow(child);
            ::close(child);
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

}  // namespace

int runKilledAfter(std::size_t changes, bool countRenames,
                   const std::function<void(const std::function<void()>& changed)>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        changesLeft = changes;
        static const RenameCalls counted = [] {
            RenameCalls calls = systemRenameCalls();
            calls.renameat2 = countedRenameat2;
            calls.renameat = countedRenameat;
            return calls;
        }();
        if (countRenames)
            setRenameCalls(&counted);
        work(changed);
        ::_exit(0);
    }
    int status = -1;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::map<std::string, std::string> entryStates(const std::string& root)
{
    std::map<std::string, std::string> out;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        collect(fd, "", out);
        ::close(fd);
    }
    return out;
}

}  // namespace nimbrel::test

namespace nimbrel::test {

void removeEverythingBelow(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        removeBelow(fd);
        ::close(fd);
    }
}

}  // namespace nimbrel::test
