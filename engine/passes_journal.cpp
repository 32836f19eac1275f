#include "engine/passes_journal.h"

namespace nimbrel::passes {

CommandJournal::Command::Command(CommandJournal& journal, const char* words)
    : journal_(journal), outermost_(!journal.running_)
{
    if (!outermost_)
        return;
    journal_.running_ = true;
    journal_.words_ = words;
    journal_.folder_.clear();
}

CommandJournal::Command::~Command()
{
    if (!outermost_)
        return;
    journal_.recorder_.reset();  // finishes the run: its last flush
    journal_.lock_.reset();
    journal_.running_ = false;
}

std::string CommandJournal::setFolder(const std::string& folder)
{
    if (!running_ || !folder_.empty())
        return {};
    auto lock = std::make_unique<journal::FolderLock>(folder, words_);
    if (lock->refused())
        return lock->refusal();
    folder_ = folder;
    lock_ = std::move(lock);
    return {};
}

journal::Recorder* CommandJournal::recorder(const std::string& folderOfEntry)
{
    if (!running_)
        return nullptr;
    if (!recorder_)
        recorder_ = std::make_unique<journal::Recorder>(
            folder_.empty() ? folderOfEntry : folder_, words_);
    return recorder_.get();
}

journal::RenameRun CommandJournal::run(std::vector<journal::NameChange> changes)
{
    journal::Recorder* recorder = nullptr;
    for (const journal::NameChange& change : changes)
        if (change.from != change.to) {
            recorder = this->recorder(change.folder->path());
            break;
        }
    return journal::RenameRun(recorder, std::move(changes));
}

}  // namespace nimbrel::passes
