#pragma once
// The one way every command renames: the renames it worked out, made in their order, each
// recorded in the run's journal before it is made.
//
// A run goes through its renames a batch at a time. When a batch starts, the intent of
// each of its renames is recorded with the entry's device and inode (so that undo moves
// back only the entry that was renamed), and one flush makes the whole batch durable;
// then the renames are made through the platform's rename routine, which never replaces
// another entry. A rename that fails is recorded as not made, so that undo does not look
// for it. A run killed at any point leaves a journal from which undo gives back every
// name it changed.
#include <cstddef>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "platform/rename.h"

namespace nimbrel::journal {

// One rename a command worked out: the entry `from` gets the name `to`, both last names
// inside the open folder `folder` (never null), whose path() names it in the journal
// (absolute). The folder is the caller's, and stays open while the run goes on.
struct NameChange {
    RenameFolder* folder = nullptr;
    std::string from;
    std::string to;
};

class RenameRun {
public:
    // How many intents one flush makes durable.
    static constexpr std::size_t kBatch = 4096;

    // The renames of `changes`, recorded by `recorder`. Without a recorder (no command
    // runs), or with one that is off or fails, the renames are still made, unrecorded.
    RenameRun(Recorder* recorder, std::vector<NameChange> changes);

    std::size_t size() const { return changes_.size(); }
    // How many renames were made or failed so far: the index of the next one.
    std::size_t position() const { return next_; }
    bool atEnd() const { return next_ >= changes_.size(); }
    const NameChange& next() const { return changes_[next_]; }

    // Makes the next rename's intent durable: when the rename starts a batch, the intents
    // of the whole batch are recorded and flushed once. False when it is not durable (no
    // recorder, or the journal could not be written): the rename can still be made, but
    // not undone. A rename to the same name needs no intent.
    bool recordAhead();
    // Makes the next rename (recording its batch first, as recordAhead() does) and moves
    // on: a case-only rename that must pass through a temporary name uses the one its
    // intent names. A rename that fails is recorded as not made.
    SysError renameNext();

private:
    Recorder* recorder_;
    std::vector<NameChange> changes_;
    std::size_t next_ = 0;
    // The batch whose intents were recorded last, and whether they are durable.
    std::size_t batchStart_ = 0;
    std::size_t batchEnd_ = 0;
    bool durable_ = false;
    // The intent of each rename of that batch.
    std::vector<Recorder::RenameIntent> intents_;
};

}  // namespace nimbrel::journal
