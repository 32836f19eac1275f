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
// off: every call does nothing and returns false, the run goes on, and the run is
// remembered (for this process) as not undoable, with the reason.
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

    // Intents, recorded before the change is made. Absolute paths, as they are when the
    // change is made (a child renamed after its parent is named under the parent's new name).
    bool willRename(const std::string& from, const std::string& to);
    // A rename already made, for the passes, which rename first and record after. Cheap
    // enough to call per rename: no disk work of its own (records are written a few
    // kilobytes at a time), nothing flushed until finish(), and the entry's inode is not
    // recorded, so undo checks the names only.
    bool renamed(const std::string& from, const std::string& to);
    // The same for a rename of `fromName` to `toName` inside `folder` (names joined to it as
    // joinPath joins them), without building the paths.
    bool renamedIn(std::string_view folder, std::string_view fromName, std::string_view toName);
    // Keeps the page's original bytes in the journal, and a digest of the bytes that will
    // replace them, so that undo can tell whether the page was changed since.
    bool willRewrite(const std::string& path, std::string_view original,
                     std::string_view replacement);

    // What a page was when it was read: checked against the file that is kept.
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t mtimeNs = 0;
        std::uint64_t inode = 0;
    };
    enum class Kept {
        Linked,   // the page's own file is kept in the journal's storage
        Copied,   // its bytes were copied into the journal
        Changed,  // the page is no longer the file that was read: nothing was recorded
        Failed,   // the journal could not be written: the recorder is off
    };
    // Like willRewrite, for a page that is about to be replaced by renaming a new file over
    // it (never written in place): instead of copying its bytes, its file itself is kept, as
    // a hard link in a folder of the run's own beside the journal, recorded with its size
    // and digest. Where no link can be made (the state folder on another volume, a file
    // system without links, a file that has other links as well) the bytes are copied as
    // willRewrite does. `original` holds the bytes read from the page, whose stamp was
    // `stamp`.
    Kept willReplace(const std::string& path, std::string_view original,
                     std::string_view replacement, const Stamp& stamp);
    // The size and digest of some bytes, as the journal records them.
    struct Fingerprint {
        std::uint64_t size = 0;
        std::uint64_t digest = 0;
        static Fingerprint of(std::string_view bytes);
    };
    // The same, with the fingerprints of the original and of the replacement worked out
    // beforehand (on other threads, say).
    Kept willReplace(const std::string& path, std::string_view original,
                     const Fingerprint& originalPrint, const Fingerprint& replacement,
                     const Stamp& stamp);
    // Makes every intent recorded so far durable (written and flushed to disk). A change
    // is made only after the intent that names it has been flushed; batching several
    // intents before one flush is fine.
    bool flush();
    // Like flush(), for a caller whose new files lie on the volume that holds `path` and
    // must be durable too before its changes: where the journal is on that volume as
    // well, one flush of the whole volume does both (true; each flush of the disk's cache
    // costs far more than the bytes). False: the journal alone was flushed (or could not
    // be: then the recorder is off), and the caller flushes its own files.
    bool flushWithVolumeOf(const std::string& path);
    // The same in two halves, for a caller that flushes the volume itself (syncfs), perhaps
    // on another thread while it records more intents: writes the intents recorded so far
    // and, where the journal lies on the volume of `path`, returns a mark; after the
    // caller's flush of that volume succeeded, volumeFlushed(mark) tells the recorder, and
    // those intents are durable. No mark: call flush() instead.
    std::optional<std::uint64_t> writeForVolumeFlush(const std::string& path);
    void volumeFlushed(std::uint64_t mark);
    // Marks the run as ended. A journal never finished (a killed run) is undone the same.
    void finish();

private:
    bool recordCopy(const std::string& path, std::string_view original,
                    const Fingerprint& replacement);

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
    std::vector<std::string> problems;  // one line each: what was left alone and why
    bool cancelled = false;
    bool ok() const { return problems.empty() && !cancelled; }
};

struct UndoProgress {
    std::function<void(std::size_t done, std::size_t total)> step;  // may be empty
    std::function<bool()> cancelled;                                // may be empty
};

// Reverts the run, newest change first: pages get their original bytes back (unless they
// were changed since: left alone and reported), entries their old names (through the
// rename that never replaces; an entry not where the run left it is reported). Intents
// that were never carried out are recognised from the disk and skipped. The run is then
// marked undone, so the next lastRun() gives the run before it.
UndoResult undoRun(const RunSummary& run, const UndoProgress& progress = {});

}  // namespace nimbrel::journal
