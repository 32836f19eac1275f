#pragma once
// The journal of the renames a command makes, so that the command can be undone, and the
// lock of the folder it works in, so that no other run changes that folder meanwhile.
//
// Every rename of a command goes through a journal::RenameRun made here: the command works
// out its renames once, and the run records their intents a batch at a time, one flush for
// each batch, before it makes them. A pass killed at any point leaves a journal from which
// undo gives back every name it changed. A journal that cannot be written never stops a
// command: its run is only not undoable, which the undo says.
#include <memory>
#include <string>
#include <vector>

#include "journal/folder_lock.h"
#include "journal/journal.h"
#include "journal/rename_run.h"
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

    // The renames of `changes` in this command's run, made in their order. Renames to the
    // same name are not recorded; nor is anything while no command runs. The journal is
    // opened once a change renames something, so a command that renames nothing leaves no
    // run behind.
    journal::RenameRun run(std::vector<journal::NameChange> changes);

private:
    journal::Recorder* recorder(const std::string& folderOfEntry);

    bool running_ = false;
    std::string words_;
    std::string folder_;
    std::unique_ptr<journal::FolderLock> lock_;
    std::unique_ptr<journal::Recorder> recorder_;
};

}  // namespace nimbrel::passes
