#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "platform/volumes.h"

namespace nimbrel {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as octal (\040).
std::string unescapeMountPath(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool isPseudoFileSystem(const std::string& type)
{
    static const std::set<std::string> pseudo = {
        "proc", "sysfs", "cgroup", "cgroup2", "devtmpfs", "devpts", "securityfs", "debugfs",
        "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl", "autofs",
        "binfmt_misc", "rpc_pipefs", "nsfs", "efivarfs", "squashfs", "overlay", "ramfs",
        "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "nfsd"};
    return pseudo.count(type) > 0;
}

// Mounts that belong to the system, not to a person. A tmpfs is memory for programs,
// but for the one at /tmp, which people do use.
bool isSystemPath(const std::string& path, const std::string& type)
{
    if (type == "tmpfs" && path != "/tmp")
        return true;
    // Removable media, where udisks mounts them on most systems (Debian uses /media).
    if (path.compare(0, 11, "/run/media/") == 0)
        return false;
    for (const char* prefix : {"/proc", "/sys", "/dev", "/run", "/snap", "/boot/efi"}) {
        const std::string p = prefix;
        if (path == p || path.compare(0, p.size() + 1, p + "/") == 0)
            return true;
    }
    return false;
}

std::string labelOf(const std::string& source, const std::string& type)
{
    // Network shares name themselves by their source; local devices have no label here.
    if (type.rfind("nfs", 0) == 0 || type == "cifs" || type == "smb3" || type.rfind("fuse.", 0) == 0)
        return source;
    return "";
}

class SystemVolumes : public VolumeSource {
public:
    std::vector<Volume> volumes() override
    {
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        std::vector<Volume> volumes = parseMountInfo(text.str());
        // Shares mounted through the desktop (the network-drive dialog mounts them so) are
        // folders inside one FUSE mount; each is a drive of its own.
        for (const auto& folder : desktopShareFolders(text.str()))
            for (auto& share : desktopShares(folder))
                volumes.push_back(std::move(share));
        return volumes;
    }
};

}  // namespace

std::vector<Volume> parseMountInfo(const std::string& mountinfo)
{
    std::vector<Volume> volumes;
    std::set<std::string> seen;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint, options, field;
        if (!(fields >> id >> parent >> devno >> root >> mountPoint >> options))
            continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        const std::string path = unescapeMountPath(mountPoint);
        if (isPseudoFileSystem(type) || isSystemPath(path, type) || !seen.insert(path).second)
            continue;
        volumes.push_back({path, labelOf(unescapeMountPath(source), type)});
    }
    // The root is always a drive, also where it is a container's overlay.
    if (!seen.count("/"))
        volumes.insert(volumes.begin(), Volume{"/", ""});
    return volumes;
}

std::vector<std::string> desktopShareFolders(const std::string& mountinfo)
{
    std::vector<std::string> folders;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint, field, type;
        if (!(fields >> id >> parent >> devno >> root >> mountPoint))
            continue;
        while (fields >> field && field != "-") {
        }
        if (fields >> type && type == "fuse.gvfsd-fuse")
            folders.push_back(unescapeMountPath(mountPoint));
    }
    return folders;
}

std::vector<Volume> desktopShares(const std::string& folder)
{
    std::vector<Volume> shares;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return shares;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Asking a share about itself may wait on the network: the listing's type suffices.
        struct stat st {};
        const bool isFolder = entry->d_type == DT_DIR ||
                              (entry->d_type == DT_UNKNOWN &&
                               fstatat(dirfd(dir.get()), entry->d_name, &st, 0) == 0 &&
                               S_ISDIR(st.st_mode));
        if (!isFolder)
            continue;
        shares.push_back({folder == "/" ? "/" + name : folder + "/" + name, ""});
    }
    std::sort(shares.begin(), shares.end(),
              [](const Volume& a, const Volume& b) { return a.root < b.root; });
    return shares;
}

std::string volumeRootOf(const std::vector<Volume>& volumes, const std::string& path)
{
    std::string best = "/";
    for (const auto& v : volumes) {
        const std::string& r = v.root;
        const bool holds = r == "/" || path == r || path.compare(0, r.size() + 1, r + "/") == 0;
        if (holds && r.size() > best.size())
            best = r;
    }
    return best;
}

std::unique_ptr<VolumeSource> makeSystemVolumes() { return std::make_unique<SystemVolumes>(); }

}  // namespace nimbrel
