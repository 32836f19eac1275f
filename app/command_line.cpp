#include "app/command_line.h"

#include <sys/stat.h>

#include "engine/case_rules.h"
#include "engine/passes_journal.h"
#include "platform/rename.h"

namespace nimbrel {

namespace {

bool isUsageSwitch(const std::string& argument) { return argument == "/?" || argument == " ?"; }

// `argument` with its last name lowered.
std::string lowered(const std::string& argument)
{
    // Only the last name is lowered: the folders before it keep their names byte for byte,
    // and so do separators after it ("MYDIR/", as a shell completes a folder's name).
    const std::size_t end = argument.find_last_not_of('/') + 1;
    const std::size_t start = argument.find_last_of('/', end == 0 ? 0 : end - 1);
    const std::size_t nameStart = (start == std::string::npos || end == 0) ? 0 : start + 1;
    return argument.substr(0, nameStart) +
           LowerName(std::string_view(argument).substr(nameStart, end - nameStart)) +
           argument.substr(end);
}

// Renames `oldName` to `newName` and records it in the journal, so that it can be undone;
// a failure shows its number and description. True when the rename was done.
bool renameShown(const std::string& oldName, const std::string& newName, MessageBoxes& messages)
{
    const SysError error = renameNoReplace(oldName, newName);
    if (!error) {
        passes::CommandJournal::recordRename(oldName, newName,
                                             "Change One File To Lower case (command line)");
        return true;
    }
    messages.show("Error " + std::to_string(error.number) + ": " + error.description + "\n\n" +
                      oldName + " -> " + newName,
                  Buttons::Ok);
    return false;
}

void beepThrice(Sound& sound)
{
    for (int i = 0; i < 3; ++i)
        sound.beep();
}

}  // namespace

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
    oldName = argument;
    newName = lowered(argument);
    if (isUsageSwitch(argument)) {
        messages.show(kUsageText, Buttons::Ok);
        return 0;
    }
    beepThrice(sound);
    return renameShown(oldName, newName, messages) ? 0 : 1;
}

int RenameArguments(const std::vector<std::string>& arguments, MessageBoxes& messages,
                    Sound& sound)
{
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        joined += (i > 0 ? " " : "") + arguments[i];
    struct stat st;
    if (arguments.size() <= 1 || isUsageSwitch(joined) || lstat(joined.c_str(), &st) == 0) {
        std::string oldName, newName;
        return GetCommandLine(joined, messages, sound, oldName, newName);
    }
    beepThrice(sound);
    bool allDone = true;
    for (const std::string& argument : arguments)
        allDone = renameShown(argument, lowered(argument), messages) && allDone;
    return allDone ? 0 : 1;
}

}  // namespace nimbrel
