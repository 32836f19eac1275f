#include "app/command_line.h"

#include "engine/case_rules.h"
#include "engine/passes_journal.h"
#include "platform/rename.h"

namespace nimbrel {

const char* const kUsageText =
    "You can specify one file at a time at the DOS prompt to be changed to lower case.  As a "
    "command switch you would: Type: 'nimbrel.exe MYFILE.EXT'  The output would be, "
    "'myfile.ext'  Type in 'DIR' at the DOS prompt to see the changes.";

std::string argumentText(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

int GetCommandLine(const std::string& argument, MessageBoxes& messages, Sound& sound,
                   std::string& oldName, std::string& newName)
{
    // Only the last name is lowered: the folders before it keep their names byte for byte,
    // and so do separators after it ("MYDIR/", as a shell completes a folder's name).
    oldName = argument;
    const std::size_t end = argument.find_last_not_of('/') + 1;
    const std::size_t start = argument.find_last_of('/', end == 0 ? 0 : end - 1);
    const std::size_t nameStart = (start == std::string::npos || end == 0) ? 0 : start + 1;
    newName = argument.substr(0, nameStart) +
              LowerName(std::string_view(argument).substr(nameStart, end - nameStart)) +
              argument.substr(end);
    if (argument == "/?" || argument == " ?") {
        messages.show(kUsageText, Buttons::Ok);
        return 0;
    }
    for (int i = 0; i < 3; ++i)
        sound.beep();
    const SysError error = renameNoReplace(oldName, newName);
    if (!error) {
        passes::CommandJournal::recordRename(oldName, newName,
                                             "Change One File To Lower case (command line)");
        return 0;
    }
    messages.show("Error " + std::to_string(error.number) + ": " + error.description + "\n\n" +
                      oldName + " -> " + newName,
                  Buttons::Ok);
    return 1;
}

}  // namespace nimbrel
