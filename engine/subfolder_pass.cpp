// The subfolder pass: the files of every folder directly inside the selected folder.
// Failures here are skipped silently; the walk and the per-folder pass go on.
#include <optional>
#include <vector>

#include "engine/case_rules.h"
#include "engine/passes.h"
#include "engine/passes_internal.h"
#include "engine/routines.h"
#include "platform/paths.h"
#include "platform/rename.h"

namespace nimbrel {

namespace {

const char kDone[] = "Done! ";
const char kFoldersToo[] = "Lower case on folders too?";

}  // namespace

void RenamePasses::recursive()
{
    Lists& lists = ctx_.surface.lists();
    Folders& folders = ctx_.folders;

    // Start at the current folder of the folder list's drive (not the drive list's, which
    // may show another volume). A folder that cannot be shown ends the walk before
    // anything is renamed.
    std::optional<Lists::SharedReads> lineUp(std::in_place, lists);
    if (lists.setTreeToDrive(folders.driveOf(lists.treePath())) ||
        lists.setFilePath(lists.treePath()))
        return;
    if (isInRootList(lists.filePath(), passes::volumeRoots(ctx_)))
        return;
    (void)followFolderList(ctx_);
    (void)RefreshLists(ctx_);
    lineUp.reset();
    const std::string parentPath = passes::withSeparator(folders.currentFolder());
    journal_.setFolder(parentPath);

    // The whole listing first, then each folder once: the renames inside cannot disturb
    // it. A listing that breaks off leaves the folders read before the break.
    // Links are not walked through: they may lead out of the selected folder.
    std::vector<std::string> subfolders;
    (void)passes::readSubfolders(parentPath, passes::Links::Skip, subfolders);
    for (const std::string& name : subfolders)
        doit3(name, parentPath);
}

void RenamePasses::doit3(const std::string& name, const std::string& parentPath)
{
    SharedState& state = ctx_.state;
    Lists& lists = ctx_.surface.lists();
    Folders& folders = ctx_.folders;
    Surface& surface = ctx_.surface;

    ClickSound(ctx_);
    ClickSound(ctx_);
    WaitSeconds(ctx_, 0.5);

    // Enter the folder. One that cannot be entered is left unvisited.
    if (folders.setCurrentFolder(joinPath(parentPath, name)))
        return;
    // The lists show the entered folder. Where they cannot, go back to the parent so the
    // walk goes on from where it stands.
    std::optional<Lists::SharedReads> lineUp(std::in_place, lists);
    if (lists.setTreePath(folders.currentFolder())) {
        (void)folders.setCurrentFolder(parentPath);
        return;
    }

    (void)followFolderList(ctx_);
    (void)RefreshLists(ctx_);
    // The entries as listed on entering, in the folder entered, whatever runs during the
    // waits from here on.
    const std::vector<std::string> entries = lists.files();
    lineUp.reset();
    const std::string folder = folders.currentFolder();
    ClickSound(ctx_);
    ctx_.pointer.set(kPointerHourglass);
    WaitSeconds(ctx_, 0.5);

    long long width = 100;
    RenameFolder renamer(folder);
    journal::RenameRun renames = journal_.run(passes::lowerAll(renamer, entries));
    while (!renames.atEnd()) {
        const journal::NameChange& change = renames.next();
        state.OldName = joinPath(folder, change.from) + " ";
        state.NewName = joinPath(folder, change.to);
        surface.setText(state.OldName + state.NewName);
        WaitSeconds(ctx_, 0.05);
        width += static_cast<long long>(renames.position());
        surface.setProgressVisible(true);
        surface.setProgressWidth(width);
        // A refused file keeps its name; one left under another name is named.
        passes::showWhereLeft(ctx_, renames.renameNext());
    }

    surface.setProgressVisible(false);
    surface.repaintFilesLbl();
    lineUp.emplace(lists);
    (void)lists.rereadTree();
    (void)lists.rereadFiles();
    lineUp.reset();
    ctx_.pointer.set(kPointerDefault);
    ClickSound(ctx_);
    surface.setText(kDone);
    WaitSeconds(ctx_, 0.5);

    // Back to the parent.
    lineUp.emplace(lists);
    (void)folders.setCurrentFolder(parentPath);
    (void)lists.setFilePath(parentPath);
    (void)lists.setTreePath(parentPath);
    (void)followFolderList(ctx_);
    (void)RefreshLists(ctx_);
}

bool RenamePasses::readyForWalk(const PassOutcome& outcome)
{
    if (!outcome.reachedFolder)
        return false;
    // The failure path made the program folder current; the walk belongs in the pass
    // folder. Where that cannot be entered any more, there is nothing to walk.
    if (outcome.failed && ctx_.folders.setCurrentFolder(outcome.folder))
        return false;
    return true;
}

void RenamePasses::doall_subs_Click()
{
    const passes::CommandJournal::Command run(
        journal_, "Change ALL Files in current PLUS all files in Subdirectories to Lower Case");
    const PassOutcome outcome = currentFolderPass();
    if (ctx_.state.PassCancelled)
        return;
    if (readyForWalk(outcome))
        recursive();
}

void RenamePasses::Label2_Click()
{
    const passes::CommandJournal::Command run(journal_,
                                              "Change ALL Files in ALL Subdirectories To Lower");
    Surface& surface = ctx_.surface;
    surface.setLabelBorder(2, true);
    WaitSeconds(ctx_, 0.04);
    const PassOutcome outcome = currentFolderPass();
    if (ctx_.state.PassCancelled || !readyForWalk(outcome)) {
        surface.setLabelBorder(2, false);
        return;
    }
    recursive();
    surface.setLabelBorder(2, false);
    ClickSound(ctx_);
    if (ctx_.messages.show(kFoldersToo, Buttons::YesNo) == kAnswerYes)
        Lowerfolders();
}

}  // namespace nimbrel
