// The current-folder pass and the commands that start it.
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

const char kRootRefusal[] =
    "Sorry doing the root of your drive is NOT a good idea! Please try another operation. ";
const char kQuestionStart[] = "Change ALL files in  ";
const char kQuestionEnd[] =
    "   to lower case?  Once the files are all changed to lower case, it is hard to change "
    "them back! Are YOU SURE wish to continue??";
const char kSkipMixedQuestionEnd[] = "   to lower case, except Mixed Case letters? ";
const char kApology[] =
    "I am sorry an error has occured. Please RECHECK the DRIVE and FOLDER and retry the "
    "operation again. If a file that you are trying this operation on is in open and "
    "non-shared, it will produce this error too. Close all other open programs and try "
    "again.";
const char kThanks[] = "Thank you for choosing Nimbrel!";

// The pass's answer to a refused step: the apology, the program folder current, the lists
// re-read. The caller then goes on with the step after the refused one.
class FailurePath {
public:
    explicit FailurePath(Context& ctx) : ctx_(ctx) {}

    // True when `error` is no failure; otherwise runs the failure path and returns false.
    bool check(const SysError& error)
    {
        if (!error)
            return true;
        run();
        return false;
    }

    void run()
    {
        met_ = true;
        ctx_.pointer.set(kPointerDefault);
        ctx_.messages.show(kApology, Buttons::Ok);
        ctx_.surface.lists().forgetSharedRead();
        Folders& folders = ctx_.folders;
        const std::string& program = folders.programFolder();
        // Best effort: the failure path has no failure path of its own.
        (void)folders.setCurrentDrive(folders.driveOf(program));
        (void)folders.setCurrentFolder(program);
        (void)RefreshLists(ctx_);
        ctx_.surface.setText(kThanks);
    }

    bool met() const { return met_; }

private:
    Context& ctx_;
    bool met_ = false;
};

// One step of the progress bar for entry `index`, chosen by the file list's entry count.
// Folders of 301 to 499 entries show no bar and do not wait.
void progressStep(Context& ctx, std::size_t count, std::size_t index, long long& width)
{
    Surface& surface = ctx.surface;
    const long long i = static_cast<long long>(index);
    if (count >= 500) {
        WaitSeconds(ctx, 0.005);
        width += i;
        surface.setProgressVisible(true);
        surface.setProgressColor(kRed);
        surface.setProgressWidth(width);
        WaitSeconds(ctx, 0.005);
        surface.setProgressColor(kBlue);
    } else if (count >= 301) {
        // no bar
    } else if (count >= 100) {
        WaitSeconds(ctx, 0.05);
        width += i + 50;
        surface.setProgressVisible(true);
        surface.setProgressColor(kRed);
        surface.setProgressWidth(width);
        WaitSeconds(ctx, 0.05);
        surface.setProgressColor(kBlue);
    } else if (count >= 51) {
        WaitSeconds(ctx, 0.05);
        width += i + 100;
        surface.setProgressVisible(true);
        surface.setProgressWidth(width);
        surface.setProgressColor(kBlue);
    } else {
        WaitSeconds(ctx, 0.05);
        surface.setProgressColor(kBlue);
        width += i + 250;
        surface.setProgressVisible(true);
        surface.setProgressWidth(width);
    }
}

}  // namespace

void RenamePasses::doit2_Click()
{
    const passes::CommandJournal::Command run(journal_, "Change ALL To Lower case");
    currentFolderPass();
}

RenamePasses::PassOutcome RenamePasses::currentFolderPass()
{
    PassOutcome outcome;
    SharedState& state = ctx_.state;
    Lists& lists = ctx_.surface.lists();
    Folders& folders = ctx_.folders;
    FailurePath failure(ctx_);

    state.PassCancelled = false;
    ClickSound(ctx_);
    // Lining up the lists and the current folder reads the pass folder once.
    std::optional<Lists::SharedReads> lineUp(std::in_place, lists);

    // The file list follows the folder list, then their drive and folder become current.
    // Making the drive current goes to the folder last current on it, which may have been
    // removed since; the folder list's folder, made current next, is what counts. A folder
    // that has gone (or a drive no longer ready) ends the pass here through the failure
    // path, before anything is renamed.
    SysError early = lists.setFilePath(lists.treePath());
    if (!early) {
        (void)folders.setCurrentDrive(folders.driveOf(lists.filePath()));
        early = folders.setCurrentFolder(lists.treePath());
    }
    if (early) {
        failure.run();
        outcome.failed = true;
        return outcome;
    }

    // Realign the folder list on its drive's current folder, which is now the selected
    // folder, then on the file list's folder. The drive is the one the lists' folder lies
    // on: the drive list may still show another volume when the folder list has gone down
    // into a volume mounted inside a folder, and that volume's current folder is not the
    // one the user chose. From here on a refused step takes the failure path and the pass
    // goes on with the next step.
    if (failure.check(lists.setTreeToDrive(folders.driveOf(lists.filePath()))))
        failure.check(lists.setTreePath(lists.filePath()));
    const std::string folder = lists.filePath();
    outcome.reachedFolder = true;
    outcome.folder = folder;
    // Another run in this folder: nothing is renamed.
    if (const std::string busy = journal_.setFolder(folder); !busy.empty()) {
        ctx_.messages.show(busy, Buttons::Ok);
        state.PassCancelled = true;
        outcome.failed = failure.met();
        return outcome;
    }
    if (failure.check(folders.setCurrentDrive(folders.driveOf(folder))))
        failure.check(folders.setCurrentFolder(folder));
    failure.check(RefreshLists(ctx_));
    // The entries of the pass folder as just listed, held on to: neither a folder opened
    // during the wait below nor a refresh by the failure path can change what is renamed,
    // or make an entry come round twice (a listing is never changed, only replaced).
    const auto listing = lists.fileListing();
    const std::vector<std::string>& entries = listing->files;
    lineUp.reset();

    if (isInRootList(folder, passes::volumeRoots(ctx_))) {
        ctx_.messages.show(kRootRefusal, Buttons::Ok);
        outcome.failed = failure.met();
        return outcome;
    }

    if (state.SkipMixed != 1) {
        const std::string question = kQuestionStart + folder + kQuestionEnd;
        if (ctx_.messages.show(question, Buttons::YesNo) != kAnswerYes) {
            state.PassCancelled = true;
            outcome.failed = failure.met();
            return outcome;
        }
        ctx_.pointer.set(kPointerHourglass);
        WaitSeconds(ctx_, 0.75);
    }

    // The folder is not re-read per file.
    long long width = 0;
    RenameFolder renamer(folder);
    // The renames worked out once, in the listing's order; each keeps the index of its
    // entry, which paces the progress bar.
    std::vector<journal::NameChange> changes;
    std::vector<std::size_t> at;
    changes.reserve(entries.size());
    at.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        if (state.SkipMixed == 1 && HasLowerLead(entry))
            continue;
        // Only the file's own name is lowered: the folder part stays byte for byte.
        changes.push_back({&renamer, entry, LowerName(entry)});
        at.push_back(i);
    }
    journal::RenameRun renames = journal_.run(std::move(changes));
    // Kept from file to file, so that its room is not made again for each.
    std::string shown;
    while (!renames.atEnd()) {
        const journal::NameChange& change = renames.next();
        state.OldName = change.from;
        state.NewName = change.to;
        shown.assign(change.from).append(change.to);
        ctx_.surface.setText(shown);
        progressStep(ctx_, lists.fileCount(), at[renames.position()], width);
        const SysError error = renames.renameNext();
        passes::showWhereLeft(ctx_, error);
        failure.check(error);
    }

    ctx_.surface.setProgressVisible(false);
    ctx_.surface.repaintFilesLbl();
    {
        Lists::SharedReads once(lists);
        failure.check(lists.rereadTree());
        failure.check(lists.rereadFiles());
    }
    ctx_.pointer.set(kPointerDefault);
    ClickSound(ctx_);
    outcome.failed = failure.met();
    return outcome;
}

void RenamePasses::skip_mixed_Click()
{
    const passes::CommandJournal::Command run(journal_, "Do all UPPER Case, skip miXed CaSe");
    const std::string question =
        kQuestionStart + ctx_.surface.lists().treePath() + kSkipMixedQuestionEnd;
    if (ctx_.messages.show(question, Buttons::YesNo) == kAnswerYes) {
        ctx_.state.SkipMixed = 1;
        doit2_Click();
    } else {
        ctx_.state.SkipMixed = 0;
    }
}

void RenamePasses::Label1_Click()
{
    const passes::CommandJournal::Command run(journal_, "Change Files To Lower case");
    labelClick(ctx_, 1, [this] { doit2_Click(); });
}

}  // namespace nimbrel
