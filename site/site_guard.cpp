#include "site/site_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/volumes.h"
#include "platform/real_path.h"
#include "site/file_kind.h"

namespace nimbrel::site {

namespace {

bool isWithin(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

bool isBelow(const std::string& path, const std::string& folder)
{
    return path != folder && isWithin(path, folder);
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
// Where the desktop mounts removable drives and a user mounts others: a mount below one
// is the user's, never the system's. udisks mounts a user's drives in a folder of the
// user's own below /run/media.
const char* const kUserMounts[] = {"/media", "/mnt"};
const char kRunMedia[] = "/run/media";

// File systems on another machine: their roots are shares, never a local system drive.
bool isNetworkType(const std::string& type)
{
    for (const char* network : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph",
                                "glusterfs", "9p", "davfs", "fuse.sshfs", "fuse.gvfsd-fuse",
                                "fuse.rclone", "fuse.s3fs", "fuse.curlftpfs", "fuse.davfs2"})
        if (type == network)
            return true;
    return false;
}

struct Mount {
    std::string path;
    std::string type;
};

// The mounts of a mountinfo text, in mount order: "ID PARENT MAJ:MIN ROOT PATH OPTIONS
// [OPTIONAL...] - TYPE SOURCE SUPER".
std::vector<Mount> mountsOf(const std::string& mountinfo)
{
    std::vector<Mount> mounts;
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, path, word;
        if (!(fields >> id >> parent >> device >> root >> path))
            continue;
        while (fields >> word && word != "-") {
        }
        std::string type;
        if (word == "-" && fields >> type)
            mounts.push_back({unescapeMountInfoField(path), type});
    }
    return mounts;
}

// The folders the desktop mounts its shares in: $XDG_RUNTIME_DIR/gvfs, and wherever the
// mount table shows gvfs's FUSE bridge.
std::vector<std::string> shareFolders(const Places& places)
{
    std::vector<std::string> folders;
    if (!places.runtimeDir.empty())
        folders.push_back(places.runtimeDir + "/gvfs");
    for (const Mount& mount : mountsOf(places.mountinfo))
        if (mount.type == "fuse.gvfsd-fuse")
            folders.push_back(mount.path);
    return folders;
}

// Whether `folder` lies where the desktop or the user mounts drives and shares.
bool isAUsersMount(const std::string& folder, const Places& places)
{
    for (const std::string& shares : shareFolders(places))
        if (isBelow(folder, shares))
            return true;
    for (const char* mounts : kUserMounts)
        if (isBelow(folder, mounts))
            return true;
    // /run/media/USER/DRIVE: the user's own folder there holds drives, it is none.
    if (isBelow(folder, kRunMedia)) {
        const std::size_t user = folder.find('/', sizeof kRunMedia);
        return user != std::string::npos && user + 1 < folder.size();
    }
    return false;
}

}  // namespace

Places Places::ofThisProcess()
{
    Places places;
    places.homes = homeFolders();
    places.runtimeDir = realFolder(std::getenv("XDG_RUNTIME_DIR"));
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    places.mountinfo = text.str();
    return places;
}

std::vector<std::string> homeFolders()
{
    std::vector<std::string> homes;
    const passwd* account = ::getpwuid(::getuid());
    for (const std::string& home :
         {realFolder(std::getenv("HOME")), realFolder(account ? account->pw_dir : nullptr)})
        if (!home.empty() && (homes.empty() || homes.front() != home))
            homes.push_back(home);
    return homes;
}

std::string neverASiteReason(const std::string& folder, const Places& places)
{
    for (const std::string& home : places.homes) {
        if (folder == home)
            return "it is your home folder";
        if (isWithin(home, folder))
            return "it holds your home folder";
    }
    for (const std::string& shares : shareFolders(places))
        if (folder == shares)
            return "it holds your network drives (" + folder + "), not one website";
    if (isAUsersMount(folder, places))
        return {};
    if (isWithin(folder, kRunMedia))
        return "it holds the folders of others (" + folder + "), not one website";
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

bool isSystemDriveRoot(const std::string& folder, const Places& places)
{
    if (folder == "/")
        return true;
    if (isAUsersMount(folder, places))
        return false;
    // The last mount on a path is the one seen there.
    const Mount* top = nullptr;
    const std::vector<Mount> mounts = mountsOf(places.mountinfo);
    for (const Mount& mount : mounts)
        if (mount.path == folder)
            top = &mount;
    return top && !isNetworkType(top->type);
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
            else if (type != DT_LNK && kindOfName(entry->d_name) == FileKind::Html)
                return true;
        }
    }
    return false;
}

Guarded guardSiteFolder(const std::string& given, bool pagesWanted)
{
    Guarded guarded;
    const std::string path = realPathOf(given);
    if (path.empty()) {
        guarded.refusal = given + ": " + std::strerror(errno);
        return guarded;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        guarded.refusal = given + " is not a folder.";
        return guarded;
    }
    const Places places = Places::ofThisProcess();
    if (isSystemDriveRoot(path, places)) {
        guarded.refusal = given +
                          " is the root of a drive. Site mode works on a website's folder, not "
                          "on a whole drive: name the site's own folder.";
        return guarded;
    }
    if (const std::string reason = neverASiteReason(path, places); !reason.empty()) {
        guarded.refusal = given + " is not a website's folder: " + reason +
                          ". Site mode works on one website's folder: name that folder.";
        return guarded;
    }
    guarded.folder = path;
    guarded.noPage = pagesWanted && !holdsAPage(path);
    return guarded;
}

}  // namespace nimbrel::site
