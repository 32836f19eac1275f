// Nimbrel: gives files and folders all-lower-case names.
//
// The `nimbrel` command. It links no window, graphics, font or sound library, so that a
// rename from a terminal starts about as fast as the system's own mv: the command line's
// options and a rename without a display are done here. The window program beside it
// (nimbrel-window) takes over, with the same arguments, when the window opens (no
// argument) or when a display is there and no terminal (files dropped on the icon, the
// desktop's menu), where the command line's messages are message boxes and its beep is the
// desktop's.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_form.h"
#include "app/command_line.h"
#include "app/site_command.h"
#include "app/terminal.h"
#include "platform/folders.h"
#include "platform/paths.h"

using namespace nimbrel;

namespace {

const char kWindowProgram[] = "nimbrel-window";

// Whether a display someone can see may be there: X11 or Wayland named, or a Qt platform
// other than the ones nobody sees. The window program finds out whether it can be reached.
bool displayMayBeSeen()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && *platform && std::strcmp(platform, "offscreen") != 0 &&
           std::strcmp(platform, "minimal") != 0;
}

// Replaces this process by the window program, with the same arguments. Returns only when
// it could not be started, after saying so.
void handOver(char** argv)
{
    std::string window = joinPath(executableFolder(), kWindowProgram);
    char* const program = argv[0];
    argv[0] = window.data();
    execv(window.c_str(), argv);
    const int error = errno;
    argv[0] = program;
    std::cerr << "nimbrel: Error " << error << ": " << std::strerror(error) << " (" << window
              << " could not be started)" << std::endl;
}

// A failure nothing else caught: its description, then the program ends.
void unhandledFailure()
{
    std::cerr << unhandledFailureText() << std::endl;
    std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    std::set_terminate(unhandledFailure);
    // The whole command line is read before anything is done: an option anywhere before
    // "--" makes it a command of options, and "nimbrel -- -n" renames a file of that name.
    std::vector<std::string> files;
    const CommandForm form = commandForm(argc, argv, files);
    if (form == CommandForm::Options)
        return runOptions(argc, argv);
    const bool windowMode = form == CommandForm::Window;
    // Started from a terminal, the messages are printed there and no box opens: a box
    // would keep the shell waiting until someone closes it.
    if (windowMode || (displayMayBeSeen() && !startedFromTerminal())) {
        handOver(argv);
        // Without the window program, names given are still renamed, with messages on the
        // terminal; the window itself cannot open.
        if (windowMode)
            return 2;
    }
    TerminalMessages messages(nullptr);
    TerminalBell bell;
    return RenameArguments(files, messages, bell);
}
