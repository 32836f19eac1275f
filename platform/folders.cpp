#include "platform/folders.h"

#include <climits>
#include <strings.h>
#include <unistd.h>

#include "platform/paths.h"

namespace nimbrel {

namespace {

std::string workingFolder()
{
    std::string buffer(PATH_MAX, '\0');
    if (!getcwd(buffer.data(), buffer.size()))
        return "/";
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

}  // namespace

Folders::Folders(VolumeSource& volumes, std::string programFolder)
    : volumes_(volumes), programFolder_(std::move(programFolder)), current_(workingFolder())
{
    perDrive_[driveOf(current_)] = current_;
}

SysError Folders::setCurrentFolder(const std::string& path)
{
    const std::string target = absolutePath(current_, path);
    if (chdir(target.c_str()) != 0)
        return SysError::fromErrno(errno, target);
    current_ = target;
    perDrive_[driveOf(target)] = target;
    return {};
}

SysError Folders::setCurrentDrive(const std::string& root)
{
    const std::string target = currentFolderOfDrive(root);
    if (chdir(target.c_str()) != 0)
        return SysError::fromErrno(errno, target);
    current_ = target;
    return {};
}

std::string Folders::currentFolderOfDrive(const std::string& root) const
{
    const auto it = perDrive_.find(root);
    return it == perDrive_.end() ? root : it->second;
}

std::string Folders::driveOf(const std::string& path) { return volumeRootOf(volumes_.volumes(), path); }

std::string executableFolder()
{
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return workingFolder();
    buffer.resize(static_cast<std::size_t>(n));
    return parentOf(buffer);
}

bool isProgramFileName(const std::string& name)
{
    // The files CMakeLists.txt puts into the program folder.
    static const char* const kInstalled[] = {"nimbrel", "nimbrel-window", "click.wav",
                                             "LICENSE.txt"};
    for (const char* own : kInstalled) {
        if (strcasecmp(name.c_str(), own) == 0)
            return true;
    }
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return false;
    buffer.resize(static_cast<std::size_t>(n));
    const std::size_t slash = buffer.rfind('/');
    return strcasecmp(name.c_str(), buffer.substr(slash + 1).c_str()) == 0;
}

}  // namespace nimbrel
