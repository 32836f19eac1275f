#pragma once
// What the volume that holds a site is, as far as it changes how pages are put in place
// and what the user is told: a network share and where, whether it ignores case, whether
// it replaces a file in one step. Learnt from the mount table (read as text: no call on
// any mount) and from the site's own folder, never from another share.
#include <string>
#include <vector>

namespace nimbrel {

struct VolumeFacts {
    // A network share, named as the user typed its address ("sftp://webuser@host",
    // "smb://server/share"); empty: a local volume.
    std::string share;
    // How many times slower than a local disk site mode measured such a share; 0: not
    // measured.
    int timesSlower = 0;
    // Names that differ only in case name one entry there (exFAT, a Samba share).
    bool ignoresCase = false;
    // A file renamed over another replaces it in one step. Where not (sftp through the
    // desktop's mounts: the old file is moved away first, then the new one put in its
    // place), pages are replaced in recorded steps.
    bool replacesInOneStep = true;
    // Entries keep their inode numbers while the run lasts; elsewhere an entry is known by
    // its size and time.
    bool stableInodes = true;
};

// The facts that the mount table tells about the volume that holds `path` (absolute, as
// the system resolves it): `mountinfo` is a text in the format of /proc/self/mountinfo.
// Pure: touches no disk.
VolumeFacts volumeFactsFrom(const std::string& mountinfo, const std::string& path);

// The same from this process's mount table, and whether `folder`'s volume ignores case,
// asked of `folder` itself: one of `names` (what `folder` lists) is looked up in another
// case that the folder does not list. One call, on the folder's own volume.
VolumeFacts volumeFactsOf(const std::string& folder, const std::vector<std::string>& names);

}  // namespace nimbrel
