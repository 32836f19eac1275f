#include "app/site_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/real_path.h"
#include "site/scan.h"

namespace nimbrel {

namespace {

bool isWithin(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

std::string realFolder(const char* path)
{
    if (!path || !*path)
        return {};
    return realPathOf(path);
}

// Folders of the system: what is below them belongs to the system's packages.
const char* const kSystemTrees[] = {"/usr", "/etc", "/bin", "/sbin", "/boot", "/proc",
                                    "/sys", "/dev", "/run", "/opt"};
// Folders that hold sites and homes, but are none themselves.
const char* const kHolders[] = {"/srv", "/home", "/media", "/mnt"};
// Below /var, only Debian's folder for websites holds sites.
const char kVar[] = "/var";
const char kVarWww[] = "/var/www";

}  // namespace

std::vector<std::string> homeFolders()
{
    std::vector<std::string> homes;
    for (const std::string& home :
         {realFolder(std::getenv("HOME")),
          realFolder(::getpwuid(::getuid()) ? ::getpwuid(::getuid())->pw_dir : nullptr)})
        if (!home.empty() && (homes.empty() || homes.front() != home))
            homes.push_back(home);
    return homes;
}

std::string neverASiteReason(const std::string& folder, const std::vector<std::string>& homes)
{
    for (const std::string& home : homes) {
        if (folder == home)
            return "it is your home folder";
        if (isWithin(home, folder))
            return "it holds your home folder";
    }
    // /lib, /lib32, /lib64, /libx32 and what is below them.
    bool system = folder.compare(0, 4, "/lib") == 0;
    for (const char* tree : kSystemTrees)
        system = system || isWithin(folder, tree);
    system = system || (isWithin(folder, kVar) && !isWithin(folder, kVarWww));
    if (system)
        return "it is one of the system's folders";
    for (const char* holder : kHolders)
        if (folder == holder)
            return "it holds the folders of others (" + folder + "), not one website";
    return {};
}

bool holdsAPage(const std::string& folder)
{
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir.get())) {
            if (entry->d_name[0] == '.')
                continue;  // ".", ".." and hidden entries: site mode leaves them
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_DIR)
                pending.push_back(path + '/' + entry->d_name);
            else if (type != DT_LNK && site::kindOfName(entry->d_name) == site::FileKind::Html)
                return true;
        }
    }
    return false;
}

}  // namespace nimbrel
