#pragma once
// A run killed half-way, as a power cut or a kill would stop it: the work runs in a child
// process that is sent SIGKILL at its Nth change. No test framework in here.
#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace nimbrel::test {

// Runs `work` in a forked child and kills the child (SIGKILL) right after its `changes`th
// change: a rename made by the rename routine's renameat2 or renameat (when
// `countRenames`), or a call of the `changed` function `work` is given. A child that
// finishes first exits with 0. Returns the child's wait status.
int runKilledAfter(std::size_t changes, bool countRenames,
                   const std::function<void(const std::function<void()>& changed)>& work);

// Every entry below `root` (relative path) with what undo must give back: its kind,
// owner, group, mode, a file's contents and modification time, a link's target. Read by
// open folder handles, so also deeper than a path can name.
std::map<std::string, std::string> entryStates(const std::string& root);

// Removes everything inside `folder`, also deeper than a path can name.
void removeEverythingBelow(const std::string& folder);

}  // namespace nimbrel::test
