/*
 * Keeps the process's working directory and the object's record of it in step: a change of folder
 * or drive runs chdir first and updates current_ only once that succeeds, so a failed change
 * leaves the record as it was. The constructor seeds the record from getcwd. A map from volume
 * root to folder lets setCurrentDrive go back to where that volume was last left. The free
 * functions at the end work from /proc/self/exe and share no state with the class.
 */
#include "platform/folders.h"

#include <climits>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace nimbrel {

namespace {

std::string workingFolder()
{
    std::string buffer(PATH_MAX, '\0');
    if (!getcwd(buffer.data(), buffer.size()))
        return "/";
    // Cut at the terminator getcwd wrote; otherwise the padding zeros would stay in the string and
    // spoil later comparisons and joins.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// The running executable's path, empty where the system does not tell it.
std::string executablePath()
{
    std::string buffer(PATH_MAX, '\0');
    // readlink adds no terminator, so its return value is the only length there is; -1 on failure
    // becomes the empty string below.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buffer;
}

}  // namespace

Folders::Folders(VolumeSource& volumes, std::string programFolder)
    : Folders(volumes, ProgramLayout{programFolder, programFolder, false})
{
}

Folders::Folders(VolumeSource& volumes, ProgramLayout layout)
    : volumes_(volumes), layout_(std::move(layout)), current_(workingFolder())
{
    perDrive_[driveOf(current_)] = current_;
}

// The search for slashes starts at index 1 to pass over the root's own: for /a/b/c the loop tries
// /a, then /a/b, and the last mkdir makes /a/b/c.
SysError Folders::makeProgramFolder()
{
    const std::string& folder = layout_.programFolder;
    struct stat st;
    if (!layout_.installed || stat(folder.c_str(), &st) == 0)
        return {};
    // Parents first; one that already exists (or that another process made meanwhile)
    // is fine, and a file in the way shows as the failure of the next step.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0700);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return SysError::fromErrno(errno, folder);
    return {};
}

std::string Folders::findByName(const std::string& name) const
{
    const std::string here = joinPath(current_, name);
    if (!layout_.installed || access(here.c_str(), F_OK) == 0)
        return here;
    const std::string data = joinPath(layout_.dataFolder, name);
    return access(data.c_str(), F_OK) == 0 ? data : here;
}

SysError Folders::setCurrentFolder(const std::string& path)
{
    const std::string target = absolutePath(current_, path);
    // The comparison is on tidied text, so a relative spelling matches too. The folder has to be
    // made before chdir can enter it.
    if (target == layout_.programFolder)
        if (SysError error = makeProgramFolder())
            return error;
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
    // The map needs no update here: target came from it, or is the root that a missing entry
    // stands for.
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
    const std::string path = executablePath();
    return path.empty() ? workingFolder() : parentOf(path);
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
    const std::string path = executablePath();
    if (path.empty())
        return false;
    return strcasecmp(name.c_str(), lastNameOf(path).c_str()) == 0;
}

}  // namespace nimbrel
