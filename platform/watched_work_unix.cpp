#include "platform/watched_work.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace nimbrel {

namespace {

enum class Phase : std::uint8_t { Reading, Changing, Waiting };

struct Beat {
    Phase phase;
    std::uint64_t done;
    std::uint64_t total;
};

// Sends a beat when something changed since the last one.
class PipeBeat : public WorkBeat {
public:
    explicit PipeBeat(int fd) : fd_(fd) {}
    void reading() override { send({Phase::Reading, 0, 0}); }
    void changing(std::size_t done, std::size_t total) override
    {
        send({Phase::Changing, done, total});
    }
    void waiting() override { send({Phase::Waiting, 0, 0}); }

private:
    void send(const Beat& beat)
    {
        // Work beats on every step; what changed, and the same news once a second, keep the
        // watcher awake at little cost.
        const auto now = std::chrono::steady_clock::now();
        const bool same = beat.phase == last_.phase && beat.done == last_.done &&
                          beat.total == last_.total;
        if (same && now - sent_ < std::chrono::seconds(1))
            return;
        sent_ = now;
        last_ = beat;
        const ssize_t n = ::write(fd_, &beat, sizeof beat);  // atomic: less than PIPE_BUF
        (void)n;
    }

    int fd_;
    Beat last_{Phase::Waiting, ~0ull, ~0ull};
    std::chrono::steady_clock::time_point sent_{};
};

// Copies what `from` holds now to `to`; false at its end.
bool relay(int from, int to, bool wait)
{
    char buffer[16384];
    for (;;) {
        pollfd p{from, POLLIN, 0};
        if (!wait && ::poll(&p, 1, 0) <= 0)
            return true;
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        for (ssize_t at = 0; at < n;) {
            const ssize_t w = ::write(to, buffer + at, static_cast<std::size_t>(n - at));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;  // the reader went away: what the child says is lost with it
            at += w;
        }
        if (wait)
            return true;
    }
}

}  // namespace

WatchedEnd runWatched(const std::function<int(WorkBeat&)>& work, std::chrono::milliseconds limit)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        NoBeat none;
        return {false, work(none)};
    }
    // Standard output and error that are no terminal reach the child through pipes that this
    // process relays: a child stuck in a call would keep them open, and whoever reads the
    // program's output would wait for its end for as long as the share gives no answer. A
    // terminal the child may keep: no one waits for its end.
    int relayed[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    for (int stream = 1; stream <= 2; ++stream)
        if (::isatty(stream) != 1 && ::pipe2(relayed[stream], O_CLOEXEC) != 0)
            relayed[stream][0] = relayed[stream][1] = -1;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        for (auto& pipe : relayed)
            for (int fd : pipe)
                if (fd >= 0)
                    ::close(fd);
        ::close(fds[0]);
        ::close(fds[1]);
        NoBeat none;
        return {false, work(none)};
    }
    if (child == 0) {
        ::close(fds[0]);
        for (int stream = 1; stream <= 2; ++stream)
            if (relayed[stream][1] >= 0) {
                ::dup2(relayed[stream][1], stream);
                ::close(relayed[stream][0]);
            }
        ::signal(SIGPIPE, SIG_IGN);
        PipeBeat beat(fds[1]);
        beat.reading();
        const int status = work(beat);
        std::cout.flush();
        std::cerr.flush();
        std::exit(status);
    }
    ::close(fds[1]);
    for (int stream = 1; stream <= 2; ++stream)
        if (relayed[stream][1] >= 0)
            ::close(relayed[stream][1]);
    WatchedEnd end;
    Beat last{Phase::Reading, 0, 0};
    auto lastSeen = std::chrono::steady_clock::now();
    bool beating = true;
    for (;;) {
        int wait = -1;
        if (beating && last.phase != Phase::Waiting) {
            const auto left = limit - (std::chrono::steady_clock::now() - lastSeen);
            wait = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
        }
        pollfd p[3] = {{beating ? fds[0] : -1, POLLIN, 0},
                       {relayed[1][0], POLLIN, 0},
                       {relayed[2][0], POLLIN, 0}};
        if (!beating && p[1].fd < 0 && p[2].fd < 0)
            break;
        const int ready = ::poll(p, 3, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            ::kill(child, SIGKILL);
            end.stalled = true;
            end.status = 1;
            end.changing = last.phase == Phase::Changing;
            end.done = last.done;
            end.total = last.total;
            for (int stream = 1; stream <= 2; ++stream)
                if (relayed[stream][0] >= 0)
                    relay(relayed[stream][0], stream, false);
            // Reaped by the system when it ends: waiting here could wait for ever.
            ::signal(SIGCHLD, SIG_IGN);
            break;
        }
        for (int stream = 1; stream <= 2; ++stream)
            if (p[stream].revents != 0 && !relay(relayed[stream][0], stream, true)) {
                ::close(relayed[stream][0]);
                relayed[stream][0] = -1;
            }
        if (p[0].revents == 0)
            continue;
        Beat beat;
        const ssize_t n = ::read(fds[0], &beat, sizeof beat);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof beat)) {
            beating = false;  // the child ended: what it wrote is relayed to its end
            continue;
        }
        last = beat;
        lastSeen = std::chrono::steady_clock::now();
    }
    for (int stream = 1; stream <= 2; ++stream)
        if (relayed[stream][0] >= 0)
            ::close(relayed[stream][0]);
    ::close(fds[0]);
    if (!end.stalled) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    return end;
}

}  // namespace nimbrel
