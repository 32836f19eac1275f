#pragma once
// A site command on its folder's volume: the folder is probed before anything else (it must
// answer, and for changes it must take a new file), and on a share the command runs watched,
// so that a share that stops answering ends the command with one message instead of a hang.
#include <functional>
#include <string>

#include "platform/watched_work.h"

namespace nimbrel {

// Runs `command` for the folder `given` (as typed) and returns its exit status, or 1 after a
// message on standard error when the folder's volume does not answer, cannot be written
// (`changes`), or stops answering during the command.
int runOnItsVolume(const std::string& given, bool changes,
                   const std::function<int(WorkBeat&)>& command);

}  // namespace nimbrel
