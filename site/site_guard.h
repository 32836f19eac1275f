#pragma once
// Folders that are never a website's folder, so that site mode never starts on them: the
// user's home and every folder above it, the system's folders, the root of a local system
// drive, and (unless the caller goes on anyway) folders without a page. The folders where
// the desktop mounts shares and removable drives are a website's like any other.
//
// Nothing here makes a call on a mount other than the folder in hand: mounts are read from
// the mount table's text, never from their mount points, so a share that does not answer
// cannot hold the guard up.
#include <string>
#include <vector>

namespace nimbrel::site {

// What the rules need to know of this user and this machine.
struct Places {
    std::vector<std::string> homes;  // real paths: $HOME and the account's own (they can differ)
    std::string runtimeDir;          // $XDG_RUNTIME_DIR as a real path; empty when unset
    std::string mountinfo;           // the text of /proc/self/mountinfo

    // This process's own. Resolves the home and runtime folders (local folders), reads the
    // mount table; asks nothing of any mount point.
    static Places ofThisProcess();
};

// The user's home folders, as real paths.
std::vector<std::string> homeFolders();

// Why `folder` (an absolute real path) can never be a website's folder, as a sentence for
// the user; empty when it can be one. No disk work.
std::string neverASiteReason(const std::string& folder, const Places& places);

// Whether `folder` (an absolute real path) is the root of a local system drive: "/", or the
// mount path of a local file system that is not one of the desktop's own mounts (those of
// shares, and of drives below /media, /mnt and /run/media). No disk work.
bool isSystemDriveRoot(const std::string& folder, const Places& places);

// Whether a page (.htm, .html, .xhtml, .shtml) lies anywhere below `folder`, as site mode
// walks it: hidden folders and links to folders are not entered. Stops at the first one.
bool holdsAPage(const std::string& folder);

// The guard as a whole, for the folder the user named.
struct Guarded {
    std::string folder;   // its real path, when site mode may work on it
    std::string refusal;  // otherwise the message, naming `given` as it was given
    bool noPage = false;  // allowed, but no page lies below it (asked for only)
};
// Resolves `given` (a symbolic link is judged by the folder it leads to) and applies the
// rules above. `pagesWanted`: also find out whether a page lies below it. Touches only the
// folder in hand and the folders on its way.
Guarded guardSiteFolder(const std::string& given, bool pagesWanted);

}  // namespace nimbrel::site
