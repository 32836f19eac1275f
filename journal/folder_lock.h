#pragma once
// One run at a time per folder: a run, a pass or an undo holds the lock of its folder while
// it works, and a second one on the same folder, or on a folder inside or above it, is
// refused at once. The lock is an advisory lock (an open file description's lock) on a
// file in the state folder named after the folder's real path: it dies with the process
// that holds it, so the lock of a run that was killed is simply taken over.
#include <string>

namespace nimbrel::journal {

class FolderLock {
public:
    // Takes the lock of `folder` for the run `command` (the words the refusal shows).
    FolderLock(const std::string& folder, const std::string& command);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Another run holds the folder, or one inside or above it: nothing is held, and the
    // text says which folder and which command. Empty otherwise, also where no lock could
    // be taken at all (a state folder that cannot be made: the run goes on, as it goes on
    // without a journal).
    const std::string& refusal() const { return refusal_; }
    bool refused() const { return !refusal_.empty(); }

private:
    std::string folder_;
    std::string file_;
    int fd_ = -1;
    std::string refusal_;
};

}  // namespace nimbrel::journal
