#include "app/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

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

// The absolute path of the folder `given` (as typed, relative to the working folder), as
// the journal and the folder lock name it: links resolved where the system can resolve
// them; in a folder nested deeper than a path can name, the working folder's path as the C
// library works it out, one name at a time.
std::string journalPathOf(const std::string& given)
{
    if (std::string real = realPathOf(given); !real.empty())
        return real;
    std::string base = "/";
    if (char* cwd = ::getcwd(nullptr, 0)) {
        base = cwd;
        std::free(cwd);
    }
    return absolutePath(base, given);
}

// One name of the command line. It is renamed inside its folder, opened as given (relative
// to the working folder), so that no call is given a path longer than the user typed:
// a file in a folder nested deeper than a path can name is renamed all the same.
struct Entry {
    std::string given;    // the argument as typed
    std::string folder;   // its folder as typed; "." for a bare name
    std::string path;     // that folder as the journal names it
    std::string name;     // its last name, without the separators after it
    std::string newName;  // that name lowered
};

Entry entryOf(const std::string& argument)
{
    Entry e;
    e.given = argument;
    std::string path = argument;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    e.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    e.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The root has no name of its own to lower.
    if (e.name.empty() && !path.empty())
        e.name = ".";
    e.newName = LowerName(e.name);
    e.path = journalPathOf(e.folder);
    return e;
}

// Takes the lock of the entry's folder for the command's run; false (the refusal shown)
// when another run holds it.
bool folderTaken(passes::CommandJournal& journal, const Entry& entry, MessageBoxes& messages)
{
    const std::string busy = journal.setFolder(entry.path);
    if (!busy.empty())
        messages.show(busy, Buttons::Ok);
    return busy.empty();
}

// The folders of the entries, each opened once: through the folder as given (relative to
// the working folder, however deep that is), named in the journal by its whole path.
class NamedFolders {
public:
    RenameFolder* of(const Entry& entry)
    {
        std::unique_ptr<RenameFolder>& open = open_[entry.folder];
        if (!open) {
            open = std::make_unique<RenameFolder>(entry.folder);
            if (!open->error())
                open = std::make_unique<RenameFolder>(open->fd(), entry.path);
        }
        return open.get();
    }

private:
    std::map<std::string, std::unique_ptr<RenameFolder>> open_;
};

// Renames each entry to its lower-case name, in order and in one run of the command, so
// that undo gives them all back at once; a failure shows its number and description (which
// says where the entry is when it is under neither its old nor its new name), and the later
// entries are renamed all the same. True when every rename was done.
bool renameAll(passes::CommandJournal& journal, const std::vector<Entry>& entries,
               MessageBoxes& messages)
{
    NamedFolders folders;
    std::vector<journal::NameChange> changes;
    for (const Entry& entry : entries)
        changes.push_back({folders.of(entry), entry.name, entry.newName});
    journal::RenameRun run = journal.run(std::move(changes));
    bool allDone = true;
    for (const Entry& entry : entries) {
        const RenameFolder& folder = *run.next().folder;
        SysError error = run.renameNext();
        if (!error)
            continue;
        // A folder that cannot be opened is told as the system tells a missing entry.
        if (folder.error())
            error = SysError::fromErrno(error.number);
        messages.show("Error " + std::to_string(error.number) + ": " + error.description + "\n\n" +
                          entry.given + " -> " + lowered(entry.given),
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
    const Entry entry = entryOf(argument);
    passes::CommandJournal journal;
    const passes::CommandJournal::Command run(journal, kCommandWords);
    if (!folderTaken(journal, entry, messages))
        return 1;
    return renameAll(journal, {entry}, messages) ? 0 : 1;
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
    std::vector<Entry> entries;
    for (const std::string& argument : arguments)
        entries.push_back(entryOf(argument));
    // One call, one run: undo gives every file of the call back at once.
    passes::CommandJournal journal;
    const passes::CommandJournal::Command run(journal, kCommandWords);
    if (!folderTaken(journal, entries.front(), messages))
        return 1;
    return renameAll(journal, entries, messages) ? 0 : 1;
}

}  // namespace nimbrel
