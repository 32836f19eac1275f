#pragma once
// The rename passes: the current-folder pass, the single-file rename, the subfolder pass
// and folder-name lowering. Each command takes its folder from the lists, asks through the
// message-box service, shows its progress on the surface and renames only through
// renameNoReplace, so no entry is ever replaced. Only the last name of a path is lowered:
// folders keep their names byte for byte, and a renamed entry never leaves its folder.
#include <string>

#include "engine/context.h"
#include "engine/passes_journal.h"

namespace nimbrel {

class RenamePasses {
public:
    explicit RenamePasses(Context& ctx);

    // The current-folder pass: every listed file of the selected folder gets its
    // lower-case name, after the warning question (none in skip-mixed mode, which leaves
    // names with a lower-case letter among their first two characters alone). Refuses
    // volume roots. A refused step shows the fixed apology, makes the program folder
    // current and the pass goes on with the next step or file.
    void doit2_Click();
    // Asks whether to rename all but mixed-case names; Yes turns skip-mixed mode on and
    // runs the pass, any other answer turns it off. The mode stays on for later passes.
    void skip_mixed_Click();
    // The side label "Change Files To Lower case" (and its bulb): the pass inside the
    // label's border pattern.
    void Label1_Click();

    // The single-file rename: asks, with an empty title, whether to rename the selected
    // file of the file list to its lower-case name. A refused rename is reported with the
    // file and the system's reason; the file list is refreshed either way.
    void ViewFileBtn();

    // The subfolder walk: runs doit3 for every folder directly inside the current folder
    // of the folder list's drive (which the current-folder pass makes the folder shown),
    // in listing order. Hidden entries and links are not visited; failures are skipped
    // silently.
    void recursive();
    // Renames the listed files of the folder `name` inside `parentPath` (which ends with
    // a separator) and returns the current folder and the lists to `parentPath`.
    void doit3(const std::string& name, const std::string& parentPath);
    // The current-folder pass, then, unless it was declined, the subfolder walk.
    void doall_subs_Click();
    // The side label for the subfolder command: as doall_subs_Click inside the label's
    // border pattern, then offers to lower the folder names too.
    void Label2_Click();

    // Lowers the names of the folders directly inside the folder the folder list shows,
    // without asking. Refuses volume roots; the first failure shows its message and ends
    // the command.
    void Lowerfolders();

private:
    // How a current-folder pass ended, for the commands that walk on after it.
    struct PassOutcome {
        bool reachedFolder = false;  // the pass knew its folder (it did not stop early)
        bool failed = false;         // it took the failure path at least once
        std::string folder;          // the pass folder
    };
    PassOutcome currentFolderPass();
    // Puts the current folder back at the pass folder when a failure moved it to the
    // program folder, so the walk starts where the user asked. False: do not walk.
    bool readyForWalk(const PassOutcome& outcome);
    // Renames the entry `from` to `to` (a path and its new path in the same folder) in the
    // command's run.
    SysError renameOne(const std::string& from, const std::string& to);

    Context& ctx_;
    // What the command running now renamed, so that it can be undone.
    passes::CommandJournal journal_;
};

}  // namespace nimbrel
