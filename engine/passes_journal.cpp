#include "engine/passes_journal.h"

#include <algorithm>

#include "platform/paths.h"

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

std::size_t CommandJournal::intendBatch(
    const std::string& folder, const std::vector<std::string>& names, std::size_t first,
    const std::function<bool(const std::string&, std::string&)>& lowered)
{
    const std::size_t end = std::min(names.size(), first + kBatch);
    if (!running_)
        return end;
    std::string to;
    for (std::size_t i = first; i < end; ++i) {
        if (lowered(names[i], to) && to != names[i])
            recorder(parentOf(joinPath(folder, names[i])))->intend(folder, names[i], to);
    }
    return end;
}

void CommandJournal::intend(const std::string& from, const std::string& to)
{
    if (from != to)
        if (journal::Recorder* run = recorder(parentOf(from)))
            run->intend({}, from, to);
}

SysError CommandJournal::rename(RenameFolder& renamer, const std::string& folder,
                                const std::string& fromName, const std::string& toName)
{
    journal::Recorder* run = fromName == toName ? nullptr
                                                : recorder(parentOf(joinPath(folder, fromName)));
    return run ? run->rename(renamer, folder, fromName, toName)
               : renamer.rename(fromName, toName);
}

SysError CommandJournal::rename(const std::string& from, const std::string& to)
{
    journal::Recorder* run = from == to ? nullptr : recorder(parentOf(from));
    return run ? run->rename(from, to) : renameNoReplace(from, to);
}

}  // namespace nimbrel::passes
