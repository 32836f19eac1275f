#include "journal/rename_run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace nimbrel::journal {

RenameRun::RenameRun(Recorder* recorder, std::vector<NameChange> changes)
    : recorder_(recorder), changes_(std::move(changes))
{
}

bool RenameRun::recordAhead()
{
    if (atEnd())
        return true;
    const NameChange& change = changes_[next_];
    if (change.from == change.to)
        return true;
    if (next_ < batchEnd_)
        return durable_;
    // A new batch: every intent in it, each entry's identity read through its open folder
    // (an entry that is not there gets none: its rename fails), then one flush.
    const std::size_t end = std::min(changes_.size(), next_ + kBatch);
    intents_.assign(end - next_, {});
    batchStart_ = next_;
    batchEnd_ = end;
    durable_ = false;
    if (!recorder_ || !recorder_->on())
        return false;
    bool all = true;
    for (std::size_t i = next_; i < end; ++i) {
        const NameChange& c = changes_[i];
        if (c.from == c.to)
            continue;
        struct stat st {};
        const bool known =
            ::fstatat(c.folder->fd(), c.from.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!recorder_->willRename(c.folder->path(), c.from, c.to,
                                   known ? static_cast<std::uint64_t>(st.st_dev) : 0,
                                   known ? static_cast<std::uint64_t>(st.st_ino) : 0,
                                   intents_[i - next_])) {
            all = false;
            break;
        }
    }
    durable_ = all && recorder_->flush();
    return durable_;
}

SysError RenameRun::renameNext()
{
    if (atEnd())
        return SysError::fromErrno(ENOENT);
    const bool recorded = recordAhead();
    const NameChange& change = changes_[next_];
    const Recorder::RenameIntent* intent =
        recorded && change.from != change.to ? &intents_[next_ - batchStart_] : nullptr;
    ++next_;
    const SysError error =
        change.folder->rename(change.from, change.to, intent ? intent->temporary : std::string());
    if (error && intent)
        recorder_->notMade(*intent);
    return error;
}

}  // namespace nimbrel::journal
