#pragma once
// Program folder, current drive and current folder, with the per-drive current folder
// that the realignment steps of the passes depend on.
#include <map>
#include <memory>
#include <string>

#include "platform/program_layout.h"
#include "platform/sys_error.h"
#include "platform/volumes.h"

namespace nimbrel {

class Folders {
public:
    // `programFolder` is the folder of the running executable (tests give their own), and
    // holds the program's own files too; the start folder is the process's working folder
    // at construction.
    Folders(VolumeSource& volumes, std::string programFolder);
    // The same for a program whose own files lie in another folder than its program folder
    // (an installed program).
    Folders(VolumeSource& volumes, ProgramLayout layout);

    const std::string& programFolder() const { return layout_.programFolder; }
    // The folder of click.wav and LICENSE.txt.
    const std::string& dataFolder() const { return layout_.dataFolder; }
    // Whether the program folder holds the program's own files: the build's program
    // folder does; an installed program's per-user folder only where it is also the data
    // folder (an install into the user's own ~/.local).
    bool holdsProgramFiles() const
    {
        return !layout_.installed || layout_.programFolder == layout_.dataFolder;
    }
    // An installed program's per-user program folder is made, with any missing parents
    // (mode 0700, as for the user's data folder), the first time it is needed: here, or
    // when it is made current. The build's program folder is never made.
    SysError makeProgramFolder();
    // The path a bare file name is looked up at: the current folder's entry, or, where
    // the current folder does not hold it, an installed program's data folder's entry;
    // the current folder's entry when neither holds it.
    std::string findByName(const std::string& name) const;
    VolumeSource& volumeSource() { return volumes_; }

    // The current folder as last set (made absolute, never a trailing separator but "/").
    const std::string& currentFolder() const { return current_; }
    // Makes `path` (absolute, or relative to the current folder) the current folder and
    // remembers it as its volume's current folder.
    SysError setCurrentFolder(const std::string& path);
    // Makes the drive whose root is `root` current: changes to the folder last made
    // current on it (at first its root).
    SysError setCurrentDrive(const std::string& root);
    // The folder last made current on the volume whose root is `root`.
    std::string currentFolderOfDrive(const std::string& root) const;
    // The root of the volume that holds `path`.
    std::string driveOf(const std::string& path);

private:
    VolumeSource& volumes_;
    ProgramLayout layout_;
    std::string current_;
    std::map<std::string, std::string> perDrive_;
};

// The folder of the running executable.
std::string executableFolder();

// Whether `name` is one of the program folder's own files: what the build and the install
// put there (the executable "nimbrel", click.wav, LICENSE.txt) or the running executable's
// name. Letter case is ignored, as the folder may be on a volume that ignores it.
bool isProgramFileName(const std::string& name);

}  // namespace nimbrel
