#include "tests/support/killed_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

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

void collect(const std::string& root, const std::string& rel,
             std::map<std::string, std::string>& out)
{
    DIR* dir = ::opendir((rel.empty() ? root : root + "/" + rel).c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = rel.empty() ? name : rel + "/" + name;
        const std::string full = root + "/" + path;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0)
            continue;
        std::ostringstream state;
        state << st.st_uid << ':' << st.st_gid << ':' << std::oct << st.st_mode << std::dec;
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(full, std::ios::binary);
            state << ':' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ':' << in.rdbuf();
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
            state << ':' << std::string(target, n > 0 ? std::size_t(n) : 0);
        }
        out[path] = state.str();
        if (S_ISDIR(st.st_mode))
            collect(root, path, out);
    }
    ::closedir(dir);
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
    collect(root, "", out);
    return out;
}

}  // namespace nimbrel::test
