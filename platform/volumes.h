#pragma once
// The drives a person works with: mounted volumes, pseudo and system file systems left out.
#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

struct Volume {
    std::string root;   // mount path, no trailing separator except "/"
    std::string label;  // volume label or network name; may be empty
    bool network = false;  // a share: its calls may wait on a server, or for ever

    // The drive list's entry text: the mount path, then the label where there is one.
    std::string displayName() const { return label.empty() ? root : root + "  [" + label + "]"; }
};

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    virtual std::vector<Volume> volumes() = 0;
};

// Reads the mount table of this process.
std::unique_ptr<VolumeSource> makeSystemVolumes();

// A mount path or source field of mountinfo as bytes: mountinfo writes blanks, tabs,
// newlines and backslashes as octal escapes (\040).
std::string unescapeMountInfoField(const std::string& field);

// Parses a mountinfo text (the format of /proc/self/mountinfo) into the volumes a person
// works with, in mount order, each mount path listed once.
std::vector<Volume> parseMountInfo(const std::string& mountinfo);

// The folders of the desktop's own network mounts (`gio mount`): the mount paths of the
// gvfs FUSE bridge in a mountinfo text. Each folder inside one is a mounted share.
std::vector<std::string> desktopShareFolders(const std::string& mountinfo);
// The shares mounted in `folder` (one of the folders above), one volume each; none where
// the folder cannot be read (another user's mounts). Only the folder's listing is read:
// nothing asks a share about itself, as one that stops answering would never return.
std::vector<Volume> desktopShares(const std::string& folder);

// A share's address as a person writes it ("sftp://ann@example.org", "smb://nas/web"),
// from the name gvfs gives its folder ("sftp:host=example.org,user=ann"); the name itself
// where it is not of that form. No disk work.
std::string desktopShareAddress(const std::string& folderName);

// The root of the volume that holds `path`: the longest listed root that is `path` or a
// parent of it; "/" when none is.
std::string volumeRootOf(const std::vector<Volume>& volumes, const std::string& path);
// The volume that holds `path` (absolute), found the same way; "/" when none is listed.
Volume volumeHolding(const std::vector<Volume>& volumes, const std::string& path);

}  // namespace nimbrel
