// Folder-name lowering: the folders directly inside the current folder get lower-case
// names. The first failure ends the command with its message; there is no resume.
#include <vector>

#include "engine/case_rules.h"
#include "engine/passes.h"
#include "engine/passes_internal.h"
#include "engine/routines.h"
#include "platform/paths.h"
#include "platform/rename.h"

namespace nimbrel {

namespace {

const char kRootWarning[] =
    "Remember, doing the root of a drive will cuase Nimbrel to lockup! I will address this "
    "issue in version 2. In the mean while, please do not try to force Nimbrel into doing "
    "the root of a drive, with exception of the A:\\ drive.  Thanks. ";

}  // namespace

void RenamePasses::Lowerfolders()
{
    const passes::CommandJournal::Command run(journal_, "Lower Folders Names");
    Lists& lists = ctx_.surface.lists();
    Folders& folders = ctx_.folders;
    // The folder whose subfolders are lowered; the failure message names it as it stands.
    std::string folderPath = lists.treePath();
    const auto failed = [&](const SysError& error) {
        if (!error)
            return false;
        ctx_.pointer.set(kPointerDefault);
        ctx_.messages.show("Renameing folder " + folderPath + " has caused an error!",
                           Buttons::Ok);
        return true;
    };

    ClickSound(ctx_);

    // Settle on the current folder of the folder list's drive, which this makes the folder
    // shown. Not the drive list's drive: it may show another volume when the folder list
    // has gone down into a volume mounted inside a folder.
    if (failed(lists.setFilePath(folderPath)))
        return;
    folderPath = lists.filePath();
    if (failed(folders.setCurrentFolder(folderPath)))
        return;
    const std::string drive = folders.driveOf(folderPath);
    folderPath = folders.currentFolderOfDrive(drive);
    if (failed(lists.setFilePath(folderPath)))
        return;
    folderPath = lists.filePath();
    if (failed(folders.setCurrentFolder(folderPath)))
        return;

    if (failed(lists.setTreeToDrive(drive)))
        return;
    if (failed(lists.setFilePath(lists.treePath())))
        return;
    folderPath = lists.filePath();
    if (failed(followFolderList(ctx_)) || failed(RefreshLists(ctx_)))
        return;
    ClickSound(ctx_);

    folderPath = passes::withSeparator(folders.currentFolder());
    if (isInRootList(folderPath, passes::volumeRootsWithSeparator(ctx_))) {
        ctx_.messages.show(kRootWarning, Buttons::Ok);
        return;
    }

    // The whole listing first, then each folder once. A link to a folder is lowered too:
    // only the link's own name changes, in this folder.
    std::vector<std::string> subfolders;
    if (failed(passes::readSubfolders(folderPath, passes::Links::Keep, subfolders)))
        return;
    // Another run in this folder: nothing is renamed.
    if (const std::string busy = journal_.setFolder(folderPath); !busy.empty()) {
        ctx_.pointer.set(kPointerDefault);
        ctx_.messages.show(busy, Buttons::Ok);
        return;
    }
    RenameFolder renamer(folderPath);
    // Only each subfolder's own name is lowered.
    journal::RenameRun renames = journal_.run(passes::lowerAll(renamer, subfolders));
    while (!renames.atEnd()) {
        const SysError error = renames.renameNext();
        passes::showWhereLeft(ctx_, error);
        if (failed(error))
            return;
    }

    ctx_.pointer.set(kPointerDefault);
    ClickSound(ctx_);
    ctx_.surface.repaintFilesLbl();
    if (failed(lists.rereadTree()) || failed(lists.rereadFiles()))
        return;
    ctx_.pointer.set(kPointerDefault);
}

}  // namespace nimbrel
