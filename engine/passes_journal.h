#pragma once
// The journal of the renames a command makes, so that the command can be undone.
//
// The passes are not write-ahead: they rename first and record after, the records written
// a few kilobytes at a time and flushed once when the command ends, so recording costs
// little beside the renames themselves. A kill loses the records of the last few renames
// at most; undo then leaves those names as they are.
// A journal that cannot be written never stops a command: its run is only not undoable,
// which the undo says.
#include <memory>
#include <string>

#include "journal/journal.h"

namespace nimbrel::passes {

class CommandJournal {
public:
    // While a Command lives, renames are recorded as one run named `words`. A command run
    // by another (the skip-mixed command runs the current-folder pass) joins the outer
    // command's run. The run ends, and is flushed, when the outermost Command goes.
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

    // The folder the run is recorded under; the first one given during a command counts.
    void setFolder(const std::string& folder);
    // Records a rename made (absolute paths). A name kept as it was is not recorded; nor is
    // anything while no command runs. The journal is opened at the first rename, so a
    // command that renames nothing leaves no run behind.
    void renamed(const std::string& from, const std::string& to);
    // The same for a rename inside `folder`, by the entry's names: what a pass over one
    // folder records per file, without building the paths.
    void renamedIn(const std::string& folder, const std::string& fromName,
                   const std::string& toName);

    // Records one rename already made by a command of its own (the command line's), as a
    // run under the entry's folder. `from` and `to` may be relative to the working folder
    // and may end with a separator.
    static void recordRename(const std::string& from, const std::string& to, const char* words);

private:
    bool running_ = false;
    std::string words_;
    std::string folder_;
    std::unique_ptr<journal::Recorder> recorder_;
};

}  // namespace nimbrel::passes
