// WaitSeconds must sleep between events: the process CPU time over a 2-second wait, as a
// share of one core (target: below 5%); and over the 2,000 short waits of a pass.
#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

#include "engine/routines.h"
#include "platform/qt/qt_services.h"
#include "support/doubles.h"
#include "offscreen_main.h"

using namespace nimbrel;

namespace {

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void WaitTwoSeconds(benchmark::State& state)
{
    test::FakeVolumes volumes(std::vector<Volume>{{"/", ""}});
    Folders folders(volumes, "/");
    test::ScriptedMessages messages;
    test::SoundRecorder sound;
    QtEventClock clock;
    test::RecordingPointer pointer;
    test::RecordingLauncher launcher;
    test::FakeSurface surface(folders);
    SharedState shared;
    Context ctx{messages, sound, clock, pointer, launcher, folders, surface, shared};
    // A window event now and then, as a repainting window gives.
    QTimer ticker;
    ticker.start(50);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds(), wall0 = clock.now();
        WaitSeconds(ctx, 2.0);
        cpu += processCpuSeconds() - cpu0;
        wall += clock.now() - wall0;
    }
    state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(WaitTwoSeconds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The waits of a pass over 1,000 files alone: 2,000 waits of 0.005 s, nothing else. What
// a pass's own work adds to its share of a core comes on top of this.
void ShortWaits(benchmark::State& state)
{
    test::FakeVolumes volumes(std::vector<Volume>{{"/", ""}});
    Folders folders(volumes, "/");
    test::ScriptedMessages messages;
    test::SoundRecorder sound;
    QtEventClock clock;
    test::RecordingPointer pointer;
    test::RecordingLauncher launcher;
    test::FakeSurface surface(folders);
    SharedState shared;
    Context ctx{messages, sound, clock, pointer, launcher, folders, surface, shared};
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds(), wall0 = clock.now();
        for (int i = 0; i < 2000; ++i)
            WaitSeconds(ctx, 0.005);
        cpu += processCpuSeconds() - cpu0;
        wall += clock.now() - wall0;
    }
    state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
    state.counters["wall_over_waits"] = wall / (static_cast<double>(state.iterations()) * 10.0);
}
BENCHMARK(ShortWaits)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return runOffscreenBenchmarks(argc, argv); }
