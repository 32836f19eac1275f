#pragma once
// Another program run as a benchmark's measure: spawned with its output thrown away, timed
// from spawn to exit, with its peak memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace nimbrel::bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Child {
    int status = -1;  // its exit status; -1 when it could not start or was killed
    double ms = 0;
    double cpuMs = 0;  // user and system time of all its threads
    double peakMb = 0;
};

inline double cpuMsOf(const struct rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

inline Child run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Child child;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return child;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    child.ms = msSince(start);
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child.cpuMs = cpuMsOf(usage);
    child.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return child;
}

}  // namespace nimbrel::bench
