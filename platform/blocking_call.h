#pragma once
// Calls on a volume that may never return (a share whose server stopped answering leaves
// the caller in an uninterruptible wait: no signal ends it, not even KILL), made where they
// cannot hold up the program.
#include <chrono>
#include <functional>
#include <string>

namespace nimbrel {

// How a call made apart ended.
struct ApartResult {
    bool answered = false;  // false: no answer within the time allowed
    int err = 0;            // the call's result when it answered: 0 or an errno
};

// Runs `call` in a copy of this process (fork) and waits at most `timeout` for its result
// (0 or an errno). The copy holds no descriptor of this process, so no lock of ours; a copy
// that never gets its answer is left to end on its own once the volume answers, while this
// process goes on. `call` runs in a forked copy of a program that may have threads: it may
// only make system calls on data prepared beforehand (no locks, no allocation).
ApartResult callApart(const std::function<int()>& call, std::chrono::milliseconds timeout);

// How long a share may take to answer before it counts as not answering.
constexpr std::chrono::milliseconds kShareAnswerTime{10000};

// Whether the folder `path` answers, and with `writable`, whether a file can be made in it
// (a hidden file, removed at once): the first failure's errno, or not answered in time.
ApartResult probeFolder(const std::string& path, bool writable, std::chrono::milliseconds timeout);

}  // namespace nimbrel
