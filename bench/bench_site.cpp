// Site mode over a generated site of 2,000 pages (about 40 MB) in 200 folders, 50
// references a page, against `cp -a` of the same tree on the same disk, in the same run.
// Target: `nimbrel --site` costs at most 5 times the copy, and `nimbrel --undo` of that run
// at most 1.5 times the run itself (each round's run and undo are printed side by side). Each iteration works on a fresh
// copy, flushed to the disk before site mode starts; each round's copy and site mode are
// also printed side by side, with the lowest and highest ratio. Beside them, the floor of this disk: every page read, written beside itself and
// renamed over, without parsing, journal or flush. After the timings, one run under strace
// checks that every page is read once, every changed page written once, every entry
// renamed once and every folder listed once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "site_shapes.h"
#include "spawned.h"
#include "support/temp_dir.h"

namespace {

constexpr int kFolders = 200;
constexpr int kPagesPerFolder = 10;

std::string folderName(int f) { return nimbrel::bench::regularFolder(f); }
std::string pageName(int p) { return nimbrel::bench::regularPage(p); }

struct Site {
    nimbrel::test::TempDir tmp;
    std::string source = tmp.createDir("Source");
    std::size_t bytes = nimbrel::bench::writeRegularSite(source, kFolders).bytes;
};

Site& site()
{
    static Site instance;
    return instance;
}

// Runs a program with its output thrown away; its exit status.
int run(const std::vector<std::string>& args) { return nimbrel::bench::run(args).status; }

// The program measured: the one built beside the benchmark, or $NIMBREL_SITE_BIN (to set
// another build beside it).
std::string program()
{
    const char* other = std::getenv("NIMBREL_SITE_BIN");
    return other && *other ? other : NIMBREL_BIN;
}

std::string copyPath() { return site().tmp.path("Copy"); }

void removeCopy() { run({"rm", "-rf", copyPath()}); }

void BM_CopyTree(benchmark::State& state)
{
    site();
    for (auto _ : state) {
        if (run({"cp", "-a", site().source, copyPath()}) != 0)
            state.SkipWithError("cp -a failed");
        state.PauseTiming();
        removeCopy();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * site().bytes));
}

// Each round's cp -a and nimbrel --site over the copy it made, side by side, in ms.
struct Round {
    double copy = 0;
    double site = 0;
};
std::vector<Round>& rounds()
{
    static std::vector<Round> list;
    return list;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_SiteMode(benchmark::State& state)
{
    site();
    for (auto _ : state) {
        state.PauseTiming();
        Round round;
        auto start = std::chrono::steady_clock::now();
        if (run({"cp", "-a", site().source, copyPath()}) != 0)
            state.SkipWithError("cp -a failed");
        round.copy = millisecondsSince(start);
        // The copy's own writing back is not site mode's cost: a site is on the disk long
        // before it is lowered.
        run({"sync"});
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        if (run({program(), "--site", "--yes", copyPath()}) != 0)
            state.SkipWithError("nimbrel --site failed");
        round.site = millisecondsSince(start);
        rounds().push_back(round);
        state.PauseTiming();
        removeCopy();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * site().bytes));
}

// Each round's nimbrel --site and nimbrel --undo of it, on the same fresh copy, in ms.
std::vector<Round>& undoRounds()
{
    static std::vector<Round> list;
    return list;
}

void BM_SiteUndo(benchmark::State& state)
{
    site();
    for (auto _ : state) {
        state.PauseTiming();
        Round round;
        if (run({"cp", "-a", site().source, copyPath()}) != 0)
            state.SkipWithError("cp -a failed");
        run({"sync"});
        auto start = std::chrono::steady_clock::now();
        if (run({program(), "--site", copyPath()}) != 0)
            state.SkipWithError("nimbrel --site failed");
        round.copy = millisecondsSince(start);  // here: the run
        run({"sync"});
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        if (run({program(), "--undo", copyPath()}) != 0)
            state.SkipWithError("nimbrel --undo failed");
        round.site = millisecondsSince(start);  // here: its undo
        undoRounds().push_back(round);
        state.PauseTiming();
        removeCopy();
        state.ResumeTiming();
    }
}

// The floor on this disk: read every page, write it beside itself and rename it over the
// old one, with no parsing, no journal and no flush.
void BM_ReplaceOnly(benchmark::State& state)
{
    site();
    std::vector<std::string> pages;
    for (int f = 0; f < kFolders; ++f)
        for (int p = 0; p < kPagesPerFolder; ++p)
            pages.push_back(copyPath() + "/" + folderName(f) + "/" + pageName(p));
    for (auto _ : state) {
        state.PauseTiming();
        if (run({"cp", "-a", site().source, copyPath()}) != 0)
            state.SkipWithError("cp -a failed");
        state.ResumeTiming();
        std::string bytes;
        for (const std::string& page : pages) {
            std::ifstream in(page, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            std::ofstream(page + ".new", std::ios::binary) << bytes;
            std::rename((page + ".new").c_str(), page.c_str());
        }
        state.PauseTiming();
        removeCopy();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_CopyTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SiteMode)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SiteUndo)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReplaceOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// One run under strace: how often each path was opened for reading, written through a
// temporary file, renamed, and each folder listed.
void checkOneOfEach()
{
    if (run({"sh", "-c", "command -v strace"}) != 0) {
        std::printf("strace is not installed: reads, writes and renames not counted\n");
        return;
    }
    run({"cp", "-a", site().source, copyPath()});
    const std::string trace = site().tmp.path("trace.txt");
    run({"strace", "-f", "-qq", "-e", "trace=openat,rename,renameat,renameat2", "-o", trace,
         program(), "--site", "--yes", copyPath()});
    std::map<std::string, int> reads, listings;
    int pageWrites = 0, entryRenames = 0;
    std::ifstream in(trace);
    const std::string copy = copyPath();
    for (std::string line; std::getline(in, line);) {
        const std::size_t quote = line.find('"');
        if (quote == std::string::npos)
            continue;
        const std::string path = line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
        if (line.find("= -1") != std::string::npos)
            continue;
        if (line.find("openat(") != std::string::npos && path.rfind(copy, 0) == 0) {
            // opendir's open is a listing; a folder opened to rename in it (O_PATH), to make
            // a new file in it (O_TMPFILE) or to flush the volume is not.
            // A page opened by O_PATH, only to hold it while it is replaced, is not read.
            if (line.find("O_DIRECTORY") != std::string::npos) {
                if (line.find("O_NONBLOCK") != std::string::npos)
                    ++listings[path];
            } else if (line.find("O_RDONLY") != std::string::npos &&
                       line.find("O_PATH") == std::string::npos) {
                ++reads[path];
            }
        } else if (line.find("rename") != std::string::npos) {
            if (path.find("/.nimbrel-") != std::string::npos)
                ++pageWrites;
            else
                ++entryRenames;
        }
    }
    int readTwice = 0, listedTwice = 0;
    for (const auto& [path, n] : reads)
        readTwice += n > 1;
    for (const auto& [path, n] : listings)
        listedTwice += n > 1;
    std::printf("one run: %zu pages read, %d read more than once; %zu folders listed, %d more "
                "than once; %d pages written; %d renames (%d entries)\n",
                reads.size(), readTwice, listings.size(), listedTwice, pageWrites, entryRenames,
                kFolders * (kPagesPerFolder + 1) + 2);
    removeCopy();
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto siteTime = reporter.times.find("BM_SiteMode/iterations:5/real_time");
    const auto copyTime = reporter.times.find("BM_CopyTree/iterations:5/real_time");
    std::printf("site: %zu bytes in %d pages\n", site().bytes, kFolders * kPagesPerFolder);
    const auto replaceTime = reporter.times.find("BM_ReplaceOnly/iterations:5/real_time");
    const auto end = reporter.times.end();
    if (siteTime != end && copyTime != end && copyTime->second > 0)
        std::printf("nimbrel --site / cp -a: %.2f (target <= 5)\n",
                    siteTime->second / copyTime->second);
    if (!rounds().empty()) {
        double low = 1e300, high = 0;
        for (const Round& r : rounds()) {
            const double ratio = r.copy > 0 ? r.site / r.copy : 0;
            std::printf("round: cp -a %.0f ms, nimbrel --site %.0f ms, ratio %.2f\n", r.copy,
                        r.site, ratio);
            low = std::min(low, ratio);
            high = std::max(high, ratio);
        }
        std::printf("ratio over the rounds: min %.2f, max %.2f\n", low, high);
    }
    if (!undoRounds().empty()) {
        std::vector<double> ratios;
        for (const Round& r : undoRounds()) {
            ratios.push_back(r.copy > 0 ? r.site / r.copy : 0);
            std::printf("round: nimbrel --site %.0f ms, --undo %.0f ms, ratio %.2f\n", r.copy,
                        r.site, ratios.back());
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("--undo / --site: min %.2f, median %.2f, max %.2f (target <= 1.5)\n",
                    ratios.front(), ratios[ratios.size() / 2], ratios.back());
    }
    if (replaceTime != end && copyTime != end && copyTime->second > 0)
        std::printf("read, write beside and rename over, no parsing / cp -a: %.2f\n",
                    replaceTime->second / copyTime->second);
    checkOneOfEach();
    benchmark::Shutdown();
    return 0;
}
