// The single-file rename behind a double-click in the file list.
#include "engine/case_rules.h"
#include "engine/passes.h"
#include "engine/routines.h"
#include "platform/paths.h"
#include "platform/rename.h"

namespace nimbrel {

SysError RenamePasses::renameOne(const std::string& from, const std::string& to)
{
    // The pair names one entry and its new name in one folder (a bare name: in the current
    // folder); the journal names the folder by its whole path.
    const std::string parent = parentOf(from);
    RenameFolder renamer(absolutePath(ctx_.folders.currentFolder(), parent.empty() ? "." : parent));
    std::vector<journal::NameChange> change;
    change.push_back({&renamer, lastNameOf(from), lastNameOf(to)});
    return journal_.run(std::move(change)).renameNext();
}

void RenamePasses::ViewFileBtn()
{
    const passes::CommandJournal::Command run(journal_, "Change One File To Lower case");
    SharedState& state = ctx_.state;
    Lists& lists = ctx_.surface.lists();

    // With nothing selected the question repeats the pair of names the last rename left.
    const std::string selected = lists.selectedFileName();
    if (!selected.empty()) {
        state.OldName = joinPath(lists.treePath(), selected);
        // Only the file's own name is lowered: the folder part stays byte for byte.
        state.NewName = joinPath(lists.treePath(), LowerName(selected));
    }
    const std::string from = state.OldName;
    const std::string to = state.NewName;

    for (int i = 0; i < 3; ++i)
        ctx_.sound.beep();
    const std::string question = "Change " + from + " to " + to + " ?";
    if (ctx_.messages.show(question, Buttons::YesNo, std::string()) != kAnswerYes)
        return;

    // Another run in the file's folder: nothing is renamed.
    if (const std::string busy = from.empty() ? std::string() : journal_.setFolder(parentOf(from));
        !busy.empty()) {
        ctx_.messages.show(busy, Buttons::Ok);
        return;
    }
    ctx_.pointer.set(kPointerHourglass);
    WaitSeconds(ctx_, 0.75);
    // An empty pair (nothing renamed yet since start) names no file.
    const SysError error = from.empty() ? SysError::fromErrno(ENOENT) : renameOne(from, to);
    ctx_.pointer.set(kPointerDefault);
    if (error)
        ctx_.messages.show("Could not change " + from + " to " + to + ": " + error.description,
                           Buttons::Ok);
    (void)lists.rereadFiles();
}

}  // namespace nimbrel
