#pragma once
// Renaming that never replaces another entry and never reports a rename it did not make.
#include <string>

#include "platform/sys_error.h"

namespace nimbrel {

// Renames the entry `from` to `to` (native byte paths, taken as given: names need not be
// valid UTF-8; files, folders or other entries; relative paths start at the current
// folder; a trailing separator is ignored). The two may lie in different folders of one
// volume.
// - Equal paths succeed at once, without touching the disk.
// - A case-only rename lands the new spelling on disk on case-sensitive and
//   case-insensitive volumes alike, also where the volume refuses the no-replace flag
//   (FUSE, NFS).
// - When `to` names another entry (README.TXT beside readme.txt, two hard links of one
//   file, an empty folder) the result is EEXIST and both entries stay as they were.
// - A last name of `to` longer than NAME_MAX bytes gives ENAMETOOLONG, before any disk
//   work; other failures carry the system's errno (ENOENT for a missing `from`).
// - Nothing another program put on disk is replaced or removed, also while it works in
//   the same folder; what the volume cannot guarantee is listed in rename_unix.cpp.
// - Success means the new name is on disk. A failure left the disk as it was, or its
//   description says what is where (a temporary name, both names of one file).
// A case-only rename where the kernel will not change a spelling in place (vfat, exfat,
// casefolded ext4) moves the entry through a hidden temporary name in its folder:
// `temporary` when given (a last name, chosen and recorded by the caller beforehand, so
// that a run stopped half-way can find the entry there), else one of its own.
SysError renameNoReplace(const std::string& from, const std::string& to,
                         const std::string& temporary = {});

// A folder held open for a series of renames inside it, as a pass over one folder makes:
// the folder is opened once, not once per rename. Each rename keeps the promises of
// renameNoReplace; names are last names inside the folder.
class RenameFolder {
public:
    explicit RenameFolder(const std::string& path);
    // A folder already open (any descriptor of it: it is duplicated); `path` names it in
    // messages.
    RenameFolder(int folderFd, const std::string& path);
    ~RenameFolder();
    RenameFolder(const RenameFolder&) = delete;
    RenameFolder& operator=(const RenameFolder&) = delete;

    // Why the folder could not be opened; every rename then fails with it.
    const SysError& error() const { return error_; }
    SysError rename(const std::string& fromName, const std::string& toName,
                    const std::string& temporary = {});
    int fd() const { return fd_; }
    // The path the folder was opened with, as messages name it.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    SysError error_;
};

}  // namespace nimbrel
