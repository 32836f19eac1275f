#include "engine/passes_journal.h"

#include <cstdlib>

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
    journal_.recorder_.reset();  // finishes the run: its one flush
    journal_.running_ = false;
}

void CommandJournal::setFolder(const std::string& folder)
{
    if (running_ && folder_.empty())
        folder_ = folder;
}

void CommandJournal::renamed(const std::string& from, const std::string& to)
{
    if (!running_ || from == to)
        return;
    if (!recorder_)
        recorder_ = std::make_unique<journal::Recorder>(folder_.empty() ? parentOf(from) : folder_,
                                                        words_);
    recorder_->renamed(from, to);  // a recorder that is off only makes the run not undoable
}

void CommandJournal::renamedIn(const std::string& folder, const std::string& fromName,
                               const std::string& toName)
{
    if (!running_ || fromName == toName)
        return;
    if (!recorder_)
        recorder_ = std::make_unique<journal::Recorder>(
            folder_.empty() ? parentOf(joinPath(folder, fromName)) : folder_, words_);
    recorder_->renamedIn(folder, fromName, toName);
}

void CommandJournal::recordRename(const std::string& from, const std::string& to,
                                  const char* words)
{
    const auto trimmed = [](std::string path) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    };
    const std::string oldPath = trimmed(from);
    const std::string newPath = trimmed(to);
    if (oldPath == newPath)
        return;
    // The folder as the system resolves it, so the paths recorded are the ones renamed.
    const std::string parent = parentOf(newPath);
    char* real = ::realpath(parent.empty() ? "." : parent.c_str(), nullptr);
    if (!real)
        return;
    const std::string folder = real;
    std::free(real);
    CommandJournal journal;
    const Command run(journal, words);
    journal.setFolder(folder);
    journal.renamed(joinPath(folder, lastNameOf(oldPath)), joinPath(folder, lastNameOf(newPath)));
}

}  // namespace nimbrel::passes
