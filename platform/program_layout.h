#pragma once
// Where the program finds its own files and where it writes. Run from the build folder,
// the executable's folder is the program folder: click.wav and LICENSE.txt lie beside the
// executable, and lowered copies are saved there. Installed (the executable in bin/ of a
// prefix whose data folder is share/nimbrel), the program reads click.wav and LICENSE.txt
// from the data folder, which belongs to the system, and its program folder becomes a
// per-user folder, made when first needed.
#include <string>

namespace nimbrel {

struct ProgramLayout {
    // Where lowered copies go and where "go to the program folder" leads; also the folder
    // the window starts and ends in.
    std::string programFolder;
    // The folder that holds click.wav and LICENSE.txt.
    std::string dataFolder;
    // True for an installed program: the program folder is per-user and may not exist yet.
    bool installed = false;
};

// The data folder relative to the executable's folder in an installed program, as the
// build computed it from the install folders ("../share/nimbrel").
extern const char* const kDataFolderFromExecutable;

// Pure: the per-user program folder, "nimbrel" inside the user's data folder:
// `xdgDataHome` where it is set to an absolute path, otherwise `home` + "/.local/share".
std::string perUserFolder(const char* xdgDataHome, const std::string& home);

// Reads the disk: the layout of a program whose executable lies in `executableFolder`.
// click.wav beside the executable means the build folder; otherwise, when
// `executableFolder` + "/" + `dataFromExecutable` is a folder, the program is installed
// and `perUser` is its program folder. With neither, the executable's folder stays the
// program folder.
ProgramLayout programLayout(const std::string& executableFolder,
                            const std::string& dataFromExecutable, const std::string& perUser);

// The layout of the running program, from its executable's folder, the folder the build
// compiled in and the environment (XDG_DATA_HOME, HOME, then the password database).
ProgramLayout runningProgramLayout();

}  // namespace nimbrel
