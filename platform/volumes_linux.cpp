#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "platform/volumes.h"

namespace nimbrel {

namespace {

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

bool isNetworkFileSystem(const std::string& type)
{
    static const std::set<std::string> network = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "davfs",
        "fuse.sshfs", "fuse.rclone", "fuse.davfs2", "fuse.s3fs", "fuse.curlftpfs"};
    return network.count(type) > 0;
}

std::string labelOf(const std::string& source, const std::string& type)
{
    // Network shares name themselves by their source; local devices have no label here.
    if (type.rfind("nfs", 0) == 0 || type == "cifs" || type == "smb3" || type.rfind("fuse.", 0) == 0)
        return source;
    return "";
}

// gvfs escapes the characters of a name that would end a field or a path as %XX.
std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// The value of `key` in gvfs's "type:key=value,key=value" names; empty when absent.
std::string shareField(const std::string& fields, const std::string& key)
{
    std::size_t at = 0;
    while (at <= fields.size()) {
        std::size_t end = fields.find(',', at);
        if (end == std::string::npos)
            end = fields.size();
        const std::string field = fields.substr(at, end - at);
        if (field.compare(0, key.size() + 1, key + "=") == 0)
            return percentDecoded(field.substr(key.size() + 1));
        at = end + 1;
    }
    return {};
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

std::string unescapeMountInfoField(const std::string& text)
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
        const std::string path = unescapeMountInfoField(mountPoint);
        if (isPseudoFileSystem(type) || isSystemPath(path, type) || !seen.insert(path).second)
            continue;
        Volume volume{path, labelOf(unescapeMountInfoField(source), type)};
        volume.network = isNetworkFileSystem(type);
        volumes.push_back(std::move(volume));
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
            folders.push_back(unescapeMountInfoField(mountPoint));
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
        // gvfs lists its shares as DT_UNKNOWN, and asking one what it is waits on its
        // server, for ever where that server hangs: the listing's word is taken.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        Volume share{folder == "/" ? "/" + name : folder + "/" + name, desktopShareAddress(name)};
        share.network = true;
        shares.push_back(std::move(share));
    }
    std::sort(shares.begin(), shares.end(),
              [](const Volume& a, const Volume& b) { return a.root < b.root; });
    return shares;
}

std::string desktopShareAddress(const std::string& folderName)
{
    const std::size_t colon = folderName.find(':');
    if (colon == std::string::npos || colon == 0)
        return folderName;
    std::string type = folderName.substr(0, colon);
    const std::string fields = folderName.substr(colon + 1);
    const std::string host = shareField(fields, "host").empty() ? shareField(fields, "server")
                                                                : shareField(fields, "host");
    if (host.empty())
        return folderName;
    if (type == "smb-share")
        type = "smb";
    const std::string user = shareField(fields, "user");
    const std::string port = shareField(fields, "port");
    std::string address = type + "://" + (user.empty() ? "" : user + "@") + host;
    if (!port.empty())
        address += ":" + port;
    if (!shareField(fields, "share").empty())
        address += "/" + shareField(fields, "share");
    const std::string prefix = shareField(fields, "prefix");
    if (!prefix.empty())
        address += prefix.front() == '/' ? prefix : "/" + prefix;
    return address;
}

Volume volumeHolding(const std::vector<Volume>& volumes, const std::string& path)
{
    const std::string root = volumeRootOf(volumes, path);
    for (const auto& v : volumes)
        if (v.root == root)
            return v;
    return Volume{"/", ""};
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
