// The current-folder pass over 10,000 files, with a clock whose waits cost nothing,
// against a bare loop of the same renames (rename(2) alone) in the same folder, in the same
// run. Target: the pass costs at most twice the bare loop. The ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/case_rules.h"
#include "engine/passes.h"
#include "support/doubles.h"
#include "support/temp_dir.h"

using namespace nimbrel;

namespace {

constexpr int kFiles = 10000;

std::string fileName(int i) { return "Page_" + std::to_string(100000 + i) + ".HTML"; }

// A fresh folder of kFiles empty files with upper-case letters in their names, inside a
// temporary folder that also holds the program folder.
struct Fixture {
    test::TempDir tmp;
    std::string drive = tmp.createDir("Drive");
    std::string folder = tmp.createDir("Drive/Site");
    std::string program = tmp.createDir("Program");

    Fixture()
    {
        for (int i = 0; i < kFiles; ++i) {
            const int fd = open((folder + "/" + fileName(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                close(fd);
        }
    }
};

void BM_CurrentFolderPass(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<Fixture>();
        auto rig = std::make_unique<test::Rig>(
            std::vector<Volume>{{"/", ""}, {fixture->drive, "DRIVE"}}, fixture->program);
        RenamePasses passes(rig->ctx);
        Lists& lists = rig->surface.lists();
        lists.selectDriveOf(fixture->folder);
        (void)lists.setTreePath(fixture->folder);
        state.ResumeTiming();

        passes.doit2_Click();

        state.PauseTiming();
        if (rig->messages.shown.size() != 1 || lists.fileEntry(0) != LowerName(fileName(0)))
            state.SkipWithError("the pass did not rename the folder");
        rig.reset();
        fixture.reset();
        state.ResumeTiming();
    }
}

void BM_BareRenames(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<Fixture>();
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int i = 0; i < kFiles; ++i)
            pairs.emplace_back(fixture->folder + "/" + fileName(i),
                               fixture->folder + "/" + LowerName(fileName(i)));
        state.ResumeTiming();

        for (const auto& [from, to] : pairs)
            if (std::rename(from.c_str(), to.c_str()) != 0)
                state.SkipWithError("rename failed");

        state.PauseTiming();
        fixture.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_CurrentFolderPass)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_BareRenames)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Keeps the mean real time of each benchmark so main can print their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto pass = reporter.times.find("BM_CurrentFolderPass/iterations:5/real_time");
    const auto bare = reporter.times.find("BM_BareRenames/iterations:5/real_time");
    if (pass != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
        std::printf("current-folder pass / bare renames: %.2f (target <= 2)\n",
                    pass->second / bare->second);
    benchmark::Shutdown();
    return 0;
}
