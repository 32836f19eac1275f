#pragma once
// The journal of the renames a command makes, so that the command can be undone, and the
// lock of the folder it works in, so that no other run changes that folder meanwhile.
//
// Write-ahead: every rename goes through rename() here, which records its intent durably
// before the rename is made. A pass gives the intents of its next renames ahead, a batch
// at a time (intendBatch), so that one flush covers many renames. A pass killed at any
// point leaves a journal from which undo gives back every name it changed.
// A journal that cannot be written never stops a command: its run is only not undoable,
// which the undo says.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "journal/folder_lock.h"
#include "journal/journal.h"
#include "platform/rename.h"

namespace nimbrel::passes {

class CommandJournal {
public:
    // While a Command lives, renames are recorded as one run named `words`. A command run
    // by another (the skip-mixed command runs the current-folder pass) joins the outer
    // command's run. The run ends, and is flushed, and the folder's lock is let go, when
    // the outermost Command goes.
    class Command {
    public:
        Command(CommandJournal& journal, const char* words);
        ~Command();
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;

    private:
        CommandJournal& journal_;
        bool outermost_;
    };

    // The folder the run is recorded under, and whose lock it takes; the first one given
    // during a command counts. Returns the refusal to show when another run holds the
    // folder (or one inside or above it): the command must then change nothing. Empty
    // otherwise, and while no command runs.
    std::string setFolder(const std::string& folder);

    // How many intents are given ahead at once.
    static constexpr std::size_t kBatch = 4096;
    // Gives ahead the intents of the renames of `names[first]` onwards, at most kBatch
    // names, inside `folder`: `lowered` gives a name's new name, or false to leave it out.
    // Returns the index after the last name looked at.
    std::size_t intendBatch(const std::string& folder, const std::vector<std::string>& names,
                            std::size_t first,
                            const std::function<bool(const std::string&, std::string&)>& lowered);

    // Gives ahead the intent of renaming `from` to `to` (absolute paths), for rename(from, to).
    void intend(const std::string& from, const std::string& to);

    // The rename in this command's run, inside the open folder `renamer` (whose path is
    // `folder`), or by paths (absolute). A name kept as it was is not recorded; nor is
    // anything while no command runs. The journal is opened at the first intent, so a
    // command that renames nothing leaves no run behind.
    SysError rename(RenameFolder& renamer, const std::string& folder, const std::string& fromName,
                    const std::string& toName);
    SysError rename(const std::string& from, const std::string& to);

private:
    journal::Recorder* recorder(const std::string& folderOfEntry);

    bool running_ = false;
    std::string words_;
    std::string folder_;
    std::unique_ptr<journal::FolderLock> lock_;
    std::unique_ptr<journal::Recorder> recorder_;
};

}  // namespace nimbrel::passes
