#pragma once
// A piece of work that may stall on a share, run in a child process and watched from this
// one: when it makes no progress for a while, the watcher stops it and says so, and the
// command ends, whatever the call the work was waiting in.
#include <chrono>
#include <cstddef>
#include <functional>

namespace nimbrel {

// What the work tells its watcher. Beats are cheap: call them as often as progress is made.
class WorkBeat {
public:
    virtual ~WorkBeat() = default;
    // Reading: nothing changed yet.
    virtual void reading() = 0;
    // Changing: `done` of `total` changes made.
    virtual void changing(std::size_t done, std::size_t total) = 0;
    // Waiting for the user (a question on the terminal): no progress is due until the next
    // beat.
    virtual void waiting() = 0;
};

// A beat that goes nowhere, for work that runs unwatched.
class NoBeat : public WorkBeat {
public:
    void reading() override {}
    void changing(std::size_t, std::size_t) override {}
    void waiting() override {}
};

struct WatchedEnd {
    bool stalled = false;  // the work made no progress for the time allowed and was stopped
    int status = 0;        // the work's result when it ended by itself (1 when killed)
    bool changing = false; // at the stall: the work was making changes, not reading
    std::size_t done = 0;  // at the stall: changes made, as last told
    std::size_t total = 0;
};

// Runs `work` in a child process that shares this one's standard streams and terminal, and
// waits for it. When the child is reading or changing and gives no beat for `limit`, it is
// killed: a call that the volume never answers keeps it until the volume answers (nothing
// ends such a call sooner), but it makes no further call, and this process goes on at once.
// The child gets no descriptor of this process's but its standard streams.
WatchedEnd runWatched(const std::function<int(WorkBeat&)>& work, std::chrono::milliseconds limit);

}  // namespace nimbrel
