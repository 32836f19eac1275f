#include "app/command_line.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "engine/case_rules.h"
#include "engine/passes_journal.h"
#include "journal/rename_run.h"
#include "platform/paths.h"
#include "platform/real_path.h"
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

const char kCommandWords[] = "Change One File To Lower case (command line)";

// `path` without separators at its end, its folder resolved as the system resolves it, so
// that the journal records the entry renamed; as given where the folder cannot be found.
std::string resolvedEntry(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::string parent = parentOf(path);
    const std::string folder = realPathOf(parent.empty() ? "." : parent);
    if (folder.empty())
        return path;
    return joinPath(folder, lastNameOf(path));
}

// Takes the lock of the folder of `oldName` for the command's run; false (the refusal
// shown) when another run holds it.
bool folderTaken(passes::CommandJournal& journal, const std::string& oldName,
                 MessageBoxes& messages)
{
    const std::string busy = journal.setFolder(parentOf(resolvedEntry(oldName)));
    if (!busy.empty())
        messages.show(busy, Buttons::Ok);
    return busy.empty();
}

// The folders of the entries the command line names, each opened once: through the path
// as given (relative to the working folder, however deep that is), named in the journal by
// its resolved path where that can be worked out.
class NamedFolders {
public:
    RenameFolder* of(const std::string& folder)
    {
        std::unique_ptr<RenameFolder>& open = open_[folder];
        if (!open) {
            open = std::make_unique<RenameFolder>(folder.empty() ? "." : folder);
            const std::string resolved = realPathOf(folder.empty() ? "." : folder);
            if (!open->error() && !resolved.empty())
                open = std::make_unique<RenameFolder>(open->fd(), resolved);
        }
        return open.get();
    }

private:
    std::map<std::string, std::unique_ptr<RenameFolder>> open_;
};

// `path` without separators at its end ("/" stays "/").
std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Renames each of `names` to its lower-case name, in order and in one run of the command,
// so that undo gives them all back at once; a failure shows its number and description,
// and the later names are renamed all the same. True when every rename was done.
bool renameAll(passes::CommandJournal& journal, const std::vector<std::string>& names,
               MessageBoxes& messages)
{
    NamedFolders folders;
    std::vector<journal::NameChange> changes;
    for (const std::string& name : names) {
        const std::string entry = withoutTrailingSeparators(name);
        // The root names no entry in a folder: it is its own "." and needs no rename.
        const bool root = entry == "/";
        changes.push_back({folders.of(root ? "/" : parentOf(entry)),
                           root ? "." : lastNameOf(entry),
                           root ? "." : lastNameOf(withoutTrailingSeparators(lowered(name)))});
    }
    journal::RenameRun run = journal.run(std::move(changes));
    bool allDone = true;
    for (const std::string& name : names) {
        const RenameFolder& folder = *run.next().folder;
        SysError error = run.renameNext();
        if (!error)
            continue;
        // A folder that cannot be opened is told as the system tells a missing entry.
        if (folder.error())
            error = SysError::fromErrno(error.number);
        messages.show("Error " + std::to_string(error.number) + ": " + error.description + "\n\n" +
                          name + " -> " + lowered(name),
                      Buttons::Ok);
        allDone = false;
    }
    return allDone;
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
    passes::CommandJournal journal;
    const passes::CommandJournal::Command run(journal, kCommandWords);
    if (!folderTaken(journal, oldName, messages))
        return 1;
    return renameAll(journal, {oldName}, messages) ? 0 : 1;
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
    // One call, one run: undo gives every file of the call back at once.
    passes::CommandJournal journal;
    const passes::CommandJournal::Command run(journal, kCommandWords);
    if (!folderTaken(journal, arguments.front(), messages))
        return 1;
    return renameAll(journal, arguments, messages) ? 0 : 1;
}

}  // namespace nimbrel
