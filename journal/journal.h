#pragma once
// The journal of the changes Nimbrel makes, so that the last run over a folder can be
// undone: the renames of every command and the page rewrites of site mode. Journals live
// in the per-user state folder, never inside the folder that was changed: one file per
// run, and beside it a folder of the run's own for the original pages it keeps as links.
// They are kept until the run is undone, until it is one of more than the newest 20 runs
// over its folder, or for 30 days: see pruneRuns().
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace nimbrel::journal {

// $XDG_STATE_HOME/nimbrel, or ~/.local/state/nimbrel; made when first needed.
std::string stateFolder();

// One run's journal while the run goes on. A recorder that could not make its journal is
// off: every call records nothing and returns false, the run goes on, and the run is
// remembered (for this process) as not undoable, with the reason.
//
// Write-ahead: a change is made only once the intent that names it is durable. Intents are
// buffered, and one flush() makes every intent recorded so far durable. Renames are
// recorded by a RenameRun (journal/rename_run.h), the one way every command renames.
class Recorder {
public:
    // `folder`: the absolute path of the folder the run works on (the site's root, a
    // pass's folder). `command`: the words the undo question uses for the run.
    Recorder(const std::string& folder, const std::string& command);
    ~Recorder();  // finishes the journal
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool on() const;
    const std::string& problem() const;  // why the recorder is off
    const std::string& id() const;       // the run's id, as RunSummary::id names it

    // A rename's intent as recorded: its place in the journal and the temporary name a
    // case-only rename may pass through.
    struct RenameIntent {
        std::uint64_t ordinal = 0;
        std::string temporary;
    };
    // The intent to rename `fromName` to `toName` inside `folder` (names joined to it as
    // joinPath joins them), with the entry's device and inode (0, 0: unknown), so that undo
    // renames back only the entry that was renamed. Buffered, not flushed.
    bool willRename(std::string_view folder, std::string_view fromName,
                    std::string_view toName, std::uint64_t device, std::uint64_t inode,
                    RenameIntent& intent);
    // The rename of a recorded intent failed: undo need not look for it. Buffered.
    void notMade(const RenameIntent& intent);

    // A name no entry has, for a file this run makes beside a page before it is renamed
    // into the page's place: recorded with the page's intent, so that undo removes the
    // file should the run be stopped before the rename.
    std::string temporaryName();

    // What a page was when it was read: checked against the file that is kept.
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t mtimeNs = 0;
        std::uint64_t inode = 0;
    };
    enum class Kept {
        Linked,   // the page's own file is kept in the journal's storage
        Copied,   // its bytes (and owner, mode and time) were copied into the journal
        Changed,  // the page is no longer the file that was read: nothing was recorded
        Failed,   // the journal could not be written: the recorder is off
        NotAtHand,  // the bytes must be copied and the caller has not got them: nothing was
                    // recorded; ask again with them
    };
    // The size and digest of some bytes, as the journal records them.
    struct Fingerprint {
        std::uint64_t size = 0;
        std::uint64_t digest = 0;
        static Fingerprint of(std::string_view bytes);
    };
    // The intent to replace the page `path` (absolute) by renaming a new file over it
    // (never written in place): instead of copying its bytes, its file itself is kept, as a
    // hard link in a folder of the run's own beside the journal, recorded with its size and
    // digest (`originalPrint`) and the fingerprint of the bytes that replace it, so that
    // undo can tell whether the page was changed since. Where no link can be made (the
    // state folder on another volume, a file system without links, a file that has other
    // links as well) the bytes `original` are copied into the journal, with the page's
    // owner, mode and time. The page was read with the stamp `stamp`; `temporary`, when
    // given, is the name (from temporaryName()) the new file has before it is renamed over
    // the page. `original` may be null for a caller that no longer holds the bytes: where
    // the page's file can be kept it needs none, and elsewhere the answer is NotAtHand.
    Kept willReplace(const std::string& path, const std::string_view* original,
                     const Fingerprint& originalPrint, const Fingerprint& replacement,
                     const Stamp& stamp, const std::string& temporary = {});
    // The intent to give the symbolic link `path` (absolute) the target `newTarget` in
    // place of `target`, through a new link named `temporary` (from temporaryName()) that
    // is renamed over it. Buffered, like the renames' intents.
    bool willRelink(const std::string& path, std::string_view target,
                    std::string_view newTarget, const std::string& temporary);
    // The intent to make the new file `path` (absolute) with bytes of this fingerprint,
    // written under `temporary` (from temporaryName()) first. Undo removes the file while
    // it still holds those bytes. Buffered.
    bool willCreate(const std::string& path, const Fingerprint& contents,
                    const std::string& temporary);
    // Makes every intent recorded so far durable (written and flushed to disk).
    bool flush();
    // For a caller whose new files lie on the volume that holds `path` and must be durable
    // too before its changes, and who flushes that volume itself (syncfs), perhaps on
    // another thread while it records more intents: writes the intents recorded so far
    // and, where the journal lies on the volume of `path`, returns a mark; after the
    // caller's flush of that volume succeeded, volumeFlushed(mark) tells the recorder, and
    // those intents are durable. No mark: call flush() instead.
    std::optional<std::uint64_t> writeForVolumeFlush(const std::string& path);
    void volumeFlushed(std::uint64_t mark);
    // Marks the run as ended (written, not flushed: the changes' intents were flushed
    // before them). A journal never finished (a killed run) is undone the same.
    void finish();

private:
    bool recordCopy(const std::string& path, std::string_view original,
                    const Fingerprint& replacement, const std::string& temporary);

    struct State;
    std::unique_ptr<State> state_;
};

struct RunSummary {
    std::string id;          // the journal's own name
    std::string command;
    std::string folder;
    std::time_t started = 0;
    std::size_t renames = 0;   // intents recorded
    std::size_t rewrites = 0;
    std::size_t relinks = 0;   // symbolic links given a new target
    std::size_t created = 0;   // files made
    std::vector<std::string> createdFiles;  // their absolute paths
    bool finished = false;     // false: the run was stopped half-way
    bool recorded = true;      // false: the run could not be journalled; it cannot be undone
    std::string problem;       // why not, when !recorded
};

// Deletes the journals that are no longer wanted, with the page originals they keep: runs
// already undone, runs beyond the newest kKeptRuns of each folder and runs started more than
// kKeptDays before `now`. Every recorded run calls it when it starts.
inline constexpr std::size_t kKeptRuns = 20;
inline constexpr int kKeptDays = 30;
void pruneRuns(std::time_t now);

// The last run over `folder` that has not been undone yet, journalled or not (a run of this
// process whose journal could not be written is reported with recorded == false).
std::optional<RunSummary> lastRun(const std::string& folder);

struct UndoResult {
    std::size_t renamesReverted = 0;
    std::size_t pagesRestored = 0;
    std::size_t linksRestored = 0;
    std::size_t filesRemoved = 0;
    std::vector<std::string> problems;  // one line each: what was left alone and why
    // Of the problems, those that name what the volume would not keep (a page's mode or
    // time): counted, but they leave nothing for another undo to do.
    std::size_t refusedByVolume = 0;
    bool cancelled = false;
    bool refused = false;  // another run holds the folder: nothing was done
    bool ok() const { return problems.empty() && !cancelled; }
};

struct UndoProgress {
    std::function<void(std::size_t done, std::size_t total)> step;  // may be empty
    std::function<bool()> cancelled;                                // may be empty
};

// Reverts the run, newest change first: pages get their original files back (the kept
// file itself, renamed back into place; or the kept bytes with the page's owner, mode and
// time), unless they were changed since (left alone and reported); entries get their old
// names (through the rename that never replaces; an entry not where the run left it is
// reported by name). Intents that were never carried out are recognised from the disk
// and skipped; a new file or an entry left under one of the run's temporary names is
// removed or renamed back. A symbolic link gets its old target back, a file the run made
// is removed. When everything is back, the run is marked undone, so the next lastRun()
// gives the run before it; an undo with problems (or cancelled) leaves the run as it is, and
// the next undo tries again what is left, skipping what is back already. Takes the lock
// of the run's folder, unless `held` says the caller holds it; a refusal is the result's
// only problem. Folders are reached by open handles, so a tree deeper than a path can
// name is undone too.
UndoResult undoRun(const RunSummary& run, const UndoProgress& progress = {},
                   bool lockHeld = false);

}  // namespace nimbrel::journal
