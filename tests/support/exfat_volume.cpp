#include "tests/support/exfat_volume.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace nimbrel::test {

namespace {

constexpr off_t kImageBytes = 8 * 1024 * 1024;

// The tool's full path: looked up in $PATH, then in the system folders a non-root $PATH
// often lacks. Empty when it is not installed.
std::string findTool(const std::string& name)
{
    std::string dirs = "/usr/sbin:/sbin:/usr/bin:/bin";
    if (const char* path = std::getenv("PATH"))
        dirs = std::string(path) + ':' + dirs;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon - start);
        if (!dir.empty()) {
            const std::string candidate = dir + '/' + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string::npos)
            return {};
        start = colon + 1;
    }
}

struct Outcome {
    bool ok = false;
    std::string output;  // standard output and standard error together, trimmed
};

// Runs a program with its arguments (no shell) and waits for it.
Outcome run(const std::vector<std::string>& argv)
{
    Outcome outcome;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        outcome.output = std::strerror(errno);
        return outcome;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        outcome.output = std::strerror(errno);
        ::close(pipeFds[0]);
        return outcome;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    while (!outcome.output.empty() && std::isspace(static_cast<unsigned char>(outcome.output.back())))
        outcome.output.pop_back();
    return outcome;
}

std::string describe(const std::string& tool, const Outcome& outcome)
{
    return tool + " failed" + (outcome.output.empty() ? "" : ": " + outcome.output);
}

}  // namespace

ExfatVolume::ExfatVolume()
{
    try {
        mount();
    } catch (const std::exception& e) {
        reason_ = e.what();
    }
}

void ExfatVolume::mount()
{
    if (::geteuid() != 0) {
        reason_ = "mounting an exFAT test volume needs root";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        reason_ = std::string("no usable /dev/fuse: ") + std::strerror(errno);
        return;
    }
    const std::string mkfs = findTool("mkfs.exfat");
    const std::string losetup = findTool("losetup");
    const std::string mountFuse = findTool("mount.exfat-fuse");
    if (mkfs.empty() || losetup.empty() || mountFuse.empty()) {
        reason_ = "missing tools: install exfatprogs (mkfs.exfat), exfat-fuse "
                  "(mount.exfat-fuse) and mount (losetup)";
        return;
    }

    work_ = std::make_unique<TempDir>();
    const std::string image = work_->createFile("exfat.img");
    if (::truncate(image.c_str(), kImageBytes) != 0) {
        reason_ = std::string("cannot size the image: ") + std::strerror(errno);
        return;
    }
    const Outcome formatted = run({mkfs, "-L", "NIMBREL", image});
    if (!formatted.ok) {
        reason_ = describe("mkfs.exfat", formatted);
        return;
    }
    const Outcome attached = run({losetup, "-f", "--show", image});
    if (!attached.ok || attached.output.rfind("/dev/", 0) != 0) {
        reason_ = describe("losetup -f --show", attached);
        return;
    }
    loopDevice_ = attached.output;

    root_ = work_->createDir("mnt");
    const Outcome mountedNow = run({mountFuse, loopDevice_, root_});
    if (!mountedNow.ok) {
        reason_ = describe("mount.exfat-fuse", mountedNow);
        return;
    }
    // The tool returns once the mount is in place; make sure it really is.
    struct stat rootStat, parentStat;
    if (::stat(root_.c_str(), &rootStat) != 0 || ::stat(work_->path().c_str(), &parentStat) != 0
        || rootStat.st_dev == parentStat.st_dev) {
        reason_ = "mount.exfat-fuse reported success but nothing is mounted";
        return;
    }
    mounted_ = true;
}

ExfatVolume::~ExfatVolume()
{
    if (mounted_ && ::umount2(root_.c_str(), 0) != 0)
        ::umount2(root_.c_str(), MNT_DETACH);
    // Detaching a loop device that the FUSE daemon still holds only marks it for
    // clearing; the kernel frees it when the daemon lets go.
    if (!loopDevice_.empty())
        run({findTool("losetup"), "-d", loopDevice_});
    // work_ goes last and skips anything still mounted.
}

ExfatVolume& ExfatVolume::shared()
{
    static ExfatVolume volume;
    return volume;
}

}  // namespace nimbrel::test
