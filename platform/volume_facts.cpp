#include "platform/volume_facts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <unordered_set>
#include <vector>

namespace nimbrel {

namespace {

// The kernel writes a space, tab, newline and backslash of a mountinfo field as \ooo.
std::string unescapeField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool isBelow(const std::string& path, const std::string& mountPoint)
{
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// "%2Fdav" as "/dav": the desktop's mount names escape their values.
std::string unescapePercent(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A share of the desktop's mounts, from its folder's name ("sftp:host=h,user=u",
// "smb-share:server=s,share=x", "dav:host=h,ssl=true,prefix=%2Fp").
VolumeFacts desktopShare(const std::string& name)
{
    VolumeFacts facts;
    facts.replacesInOneStep = false;
    facts.stableInodes = false;
    const std::size_t colon = name.find(':');
    const std::string kind = name.substr(0, colon);
    std::string host, user, share, prefix, port;
    bool ssl = false;
    if (colon != std::string::npos) {
        std::stringstream fields(name.substr(colon + 1));
        for (std::string field; std::getline(fields, field, ',');) {
            const std::size_t eq = field.find('=');
            const std::string key = field.substr(0, eq);
            const std::string value =
                eq == std::string::npos ? std::string() : unescapePercent(field.substr(eq + 1));
            if (key == "host" || key == "server")
                host = value;
            else if (key == "user")
                user = value;
            else if (key == "share")
                share = value;
            else if (key == "prefix")
                prefix = value;
            else if (key == "port")
                port = value;
            else if (key == "ssl")
                ssl = value == "true";
        }
    }
    std::string scheme = kind == "smb-share" ? "smb" : kind;
    if (scheme == "dav" && ssl)
        scheme = "davs";
    facts.share = scheme + "://" + (user.empty() ? "" : user + "@") + host +
                  (port.empty() ? "" : ":" + port) + (share.empty() ? "" : "/" + share) + prefix;
    if (kind == "sftp" || kind == "smb-share")
        facts.timesSlower = 30;
    // Samba's default shares ignore case; asking the folder tells for sure.
    facts.ignoresCase = kind == "smb-share";
    return facts;
}

}  // namespace

VolumeFacts volumeFactsFrom(const std::string& mountinfo, const std::string& path)
{
    std::string bestPoint, bestType, bestSource;
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
        // id parent major:minor root mount-point options [optional...] - type source options
        std::istringstream fields(line);
        std::vector<std::string> head;
        std::string field;
        while (fields >> field && field != "-")
            head.push_back(field);
        std::string type, source;
        fields >> type >> source;
        if (head.size() < 5 || type.empty())
            continue;
        const std::string point = unescapeField(head[4]);
        // The last mount on the longest mount point is the one that holds the path.
        if (isBelow(path, point) && point.size() >= bestPoint.size()) {
            bestPoint = point;
            bestType = type;
            bestSource = unescapeField(source);
        }
    }
    VolumeFacts facts;
    if (bestType == "fuse.gvfsd-fuse") {
        const std::size_t start = bestPoint == "/" ? 1 : bestPoint.size() + 1;
        if (path.size() > start) {
            const std::size_t end = path.find('/', start);
            facts = desktopShare(path.substr(start, end == std::string::npos ? end : end - start));
        }
    } else if (bestType == "cifs" || bestType == "smb3") {
        facts.share = "smb:" + bestSource;  // "//server/share"
        facts.stableInodes = false;
        facts.ignoresCase = true;
    } else if (bestType == "nfs" || bestType == "nfs4") {
        facts.share = "nfs://" + bestSource;
    } else if (bestType == "fuse.sshfs") {
        facts.share = "sftp://" + bestSource;
        facts.replacesInOneStep = false;
        facts.stableInodes = false;
    } else if (bestType == "fuse.rclone" || bestType == "fuse.curlftpfs" ||
               bestType == "davfs" || bestType == "fuse.davfs2") {
        facts.share = bestSource;
        facts.replacesInOneStep = false;
        facts.stableInodes = false;
    } else if (bestType == "vfat" || bestType == "msdos" || bestType == "exfat") {
        facts.ignoresCase = true;
    }
    return facts;
}

VolumeFacts volumeFactsOf(const std::string& folder, const std::vector<std::string>& names)
{
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    VolumeFacts facts = volumeFactsFrom(text.str(), folder);
    const std::unordered_set<std::string> listed(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string other = name;
        for (char& c : other)
            c = c >= 'a' && c <= 'z' ? char(c - 32) : c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        if (other == name || listed.count(other))
            continue;
        struct stat st {};
        const std::string probe = (folder == "/" ? std::string() : folder) + '/' + other;
        if (::lstat(probe.c_str(), &st) == 0)
            facts.ignoresCase = true;  // a name the folder does not list leads to an entry
        else if (errno == ENOENT)
            facts.ignoresCase = false;
        break;
    }
    return facts;
}

}  // namespace nimbrel
