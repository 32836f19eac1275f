// The command line against the system's own tool, side by side in one run, without a
// display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed from the environment):
// - one file: `nimbrel FILE` against `mv -n FILE file`, wall time (spawn to exit) and peak
//   memory (the program's VmHWM, read when it exits) (target: at most 3 times each);
// - 100 files: `nimbrel` naming all of them in one call against a shell loop of `mv -n`
//   (target: at most 2 times); a shell loop of `nimbrel` for comparison.
// Each rename of the program is also written to its journal (for undo) and flushed before
// it is made; the journal lies in a temporary folder on the same disk, once in memory, and
// for 100 files once not at all (target: the journal adds at most 10%).
// The program is the one the build made, or $NIMBREL_BIN.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "side_by_side.h"
#include "support/temp_dir.h"

extern char** environ;

using namespace nimbrel;

namespace {

constexpr int kLoopFiles = 100;

std::string programPath()
{
    const char* bin = std::getenv("NIMBREL_BIN");
    return bin && *bin ? bin : NIMBREL_BUILT_BIN;
}

// Where the program keeps its journal of renames (an undo record, flushed to the disk):
// a temporary folder on the disk by default, or one in memory, where flushing costs
// nothing, to see the program's own cost apart from the disk's.
const test::TempDir& stateOnDisk()
{
    static const test::TempDir dir;
    return dir;
}
const test::TempDir& stateInMemory()
{
    static const test::TempDir dir("/dev/shm");
    return dir;
}
bool journalInMemory = false;
// No journal at all (its folder cannot be made): the renames alone, to measure what
// recording each rename before it is made adds (target: at most 10%).
bool noJournal = false;
std::string unwritableState()
{
    static test::TempDir dir;
    static const std::string file = dir.createFile("file");
    return file + "/state";
}

// The environment without a display, with the journal in one of those folders.
std::vector<char*> terminalEnvironment()
{
    static std::vector<std::string> kept;
    kept.clear();
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_STATE_HOME=", 0) == 0)
            continue;
        kept.push_back(entry);
    }
    kept.push_back("XDG_STATE_HOME="
                   + (noJournal        ? unwritableState()
                      : journalInMemory ? stateInMemory().path()
                                        : stateOnDisk().path()));
    std::vector<char*> env;
    for (auto& entry : kept)
        env.push_back(entry.data());
    env.push_back(nullptr);
    return env;
}

std::vector<char*> argvOf(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs the command with output to /dev/null; its wall time from spawn to exit, or a
// negative number when it could not run or did not end with status 0.
double runTimed(std::vector<std::string> args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto argv = argvOf(args);
    auto env = terminalEnvironment();
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1;
}

// Runs the command under ptrace and returns its peak resident memory in KiB, read from
// /proc when it exits; negative when that failed.
double peakKiB(std::vector<std::string> args)
{
    auto argv = argvOf(args);
    auto env = terminalEnvironment();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(argv[0], argv.data(), env.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
        return -1;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    double peak = -1;
    while (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(proc, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    peak = std::atof(line.c_str() + 6);
            ptrace(PTRACE_CONT, pid, nullptr, nullptr);
            continue;
        }
        // Pass on any other signal the program gets.
        const int sig = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

std::string upper(int i) { return "Report_" + std::to_string(i) + ".TXT"; }
std::string lower(int i) { return "report_" + std::to_string(i) + ".txt"; }

// One file: the command given the folder and the file's name.
using OneFile = std::vector<std::string> (*)(const std::string& from, const std::string& to);

std::vector<std::string> nimbrelOne(const std::string& from, const std::string&) { return {programPath(), from}; }
std::vector<std::string> mvOne(const std::string& from, const std::string& to)
{
    return {"/usr/bin/mv", "-n", from, to};
}

void oneFile(benchmark::State& state, OneFile command)
{
    test::TempDir dir;
    double peak = 0;
    int i = 0;
    for (auto _ : state) {
        ++i;
        dir.createFile(upper(i));
        const double wall = runTimed(command(dir.path(upper(i)), dir.path(lower(i))));
        if (wall < 0 || !dir.exists(lower(i))) {
            state.SkipWithError("the file was not renamed");
            break;
        }
        state.SetIterationTime(wall);
    }
    // Peak memory, measured on runs of their own: tracing slows a program down.
    for (int run = 0; run < 5 && !state.error_occurred(); ++run) {
        ++i;
        dir.createFile(upper(i));
        const double kib = peakKiB(command(dir.path(upper(i)), dir.path(lower(i))));
        if (kib < 0 || !dir.exists(lower(i))) {
            state.SkipWithError("the file was not renamed under the tracer");
            break;
        }
        peak = std::max(peak, kib);
    }
    state.counters["peak_KiB"] = peak;
}

void NimbrelOneFile(benchmark::State& state)
{
    journalInMemory = false;
    oneFile(state, nimbrelOne);
}
void NimbrelOneFileJournalInMemory(benchmark::State& state)
{
    journalInMemory = true;
    oneFile(state, nimbrelOne);
    journalInMemory = false;
}
void MvOneFile(benchmark::State& state) { oneFile(state, mvOne); }

enum class Many { MvLoop, NimbrelLoop, NimbrelOneCall };

void manyFiles(benchmark::State& state, Many how)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<test::TempDir>();
        std::string script;
        std::vector<std::string> args{programPath()};
        for (int i = 0; i < kLoopFiles; ++i) {
            dir->createFile(upper(i));
            const std::string from = dir->path(upper(i)), to = dir->path(lower(i));
            script += how == Many::MvLoop ? "/usr/bin/mv -n " + from + " " + to + "\n"
                                          : programPath() + " " + from + "\n";
            args.push_back(from);
        }
        state.ResumeTiming();

        const double wall = how == Many::NimbrelOneCall ? runTimed(args)
                                                        : runTimed({"/bin/sh", "-c", script});

        state.PauseTiming();
        const bool renamed = wall >= 0 && dir->exists(lower(0)) && dir->exists(lower(kLoopFiles - 1));
        dir.reset();
        if (!renamed) {
            state.SkipWithError(how == Many::NimbrelOneCall
                                    ? "the program does not rename several files in one call"
                                    : "the files were not renamed");
            break;
        }
        state.SetIterationTime(wall);
        state.ResumeTiming();
    }
}

void MvLoop100(benchmark::State& state) { manyFiles(state, Many::MvLoop); }
void NimbrelLoop100(benchmark::State& state) { manyFiles(state, Many::NimbrelLoop); }
void NimbrelOneCall100(benchmark::State& state) { manyFiles(state, Many::NimbrelOneCall); }
void NimbrelOneCall100NoJournal(benchmark::State& state)
{
    noJournal = true;
    manyFiles(state, Many::NimbrelOneCall);
    noJournal = false;
}

}  // namespace

BENCHMARK(NimbrelOneFile)->UseManualTime()->Iterations(40)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(NimbrelOneFileJournalInMemory)->UseManualTime()->Iterations(40)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(MvOneFile)->UseManualTime()->Iterations(40)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(MvLoop100)->UseManualTime()->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(NimbrelOneCall100NoJournal)->UseManualTime()->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(NimbrelLoop100)->UseManualTime()->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(NimbrelOneCall100)->UseManualTime()->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::SideBySideReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    std::printf("\nWithout a display (median, min, max), program %s:\n", programPath().c_str());
    for (const char* name : {"NimbrelOneFile", "NimbrelOneFileJournalInMemory", "MvOneFile",
                             "NimbrelOneCall100", "NimbrelOneCall100NoJournal", "NimbrelLoop100",
                             "MvLoop100"})
        bench::printTime(r, name);
    bench::printCounter(r, "NimbrelOneFile", "peak_KiB", "KiB");
    bench::printCounter(r, "MvOneFile", "peak_KiB", "KiB");
    bench::printRatio("nimbrel FILE / mv -n, wall", r.time("NimbrelOneFile"), r.time("MvOneFile"), 3.0);
    bench::printRatio("the same, journal in memory", r.time("NimbrelOneFileJournalInMemory"),
                      r.time("MvOneFile"), 3.0);
    bench::printRatio("nimbrel FILE / mv -n, peak memory", r.counter("NimbrelOneFile", "peak_KiB"),
                      r.counter("MvOneFile", "peak_KiB"), 3.0);
    bench::printRatio("nimbrel, 100 files in one call / mv -n loop", r.time("NimbrelOneCall100"),
                      r.time("MvLoop100"), 2.0);
    bench::printRatio("nimbrel, 100 files in one call, journal / none",
                      r.time("NimbrelOneCall100"), r.time("NimbrelOneCall100NoJournal"), 1.10);
    bench::printRatio("shell loop of nimbrel / mv -n loop", r.time("NimbrelLoop100"), r.time("MvLoop100"), 2.0);
    benchmark::Shutdown();
    return 0;
}
