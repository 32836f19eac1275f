// The current-folder pass over 10,000 files, side by side in one run (the journal written
// ahead of the renames, and once not at all: target at most 10% more):
// - BareRenameat2: the renames alone, renameat2(RENAME_NOREPLACE) in a loop over the names;
// - EnginePass: the pass on a surface that only keeps what it is shown, waits costing
//   nothing (target: at most 1.25 times the bare loop); its journal of renames (for undo)
//   in a temporary folder on the disk, and once in memory;
// - WindowPass: the same pass through the real main window on the offscreen platform, its
//   waits taking no time but processing the window's events as the program's waits do
//   (when due, so it repaints) (target: at most 2 times);
// - RealWaitPass: the pass over 1,000 files through the window with the real waits: the
//   share of a core it uses (target: at most 2%) and its wall time over the sum of the
//   waits it is designed to make (target: at most 1.05);
// - BareWaitLoop: what any program pays for the same pacing on this machine, the floor
//   under RealWaitPass: the same 2,001 sleeps and 1,000 renames, and nothing else. On a
//   virtual machine a wake-up costs tens of microseconds of the process's time, and a
//   rename after a sleep several times what it costs in a tight loop.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/case_rules.h"
#include "engine/passes.h"
#include "platform/qt/qt_services.h"
#include "side_by_side.h"
#include "support/doubles.h"
#include "support/temp_dir.h"
#include "ui/form1.h"

using namespace nimbrel;

namespace {

constexpr int kFiles = 10000;
constexpr int kWaitFiles = 1000;
// The waits a pass over kWaitFiles entries is designed to make: two of 0.005 s each per
// entry, after the 0.75 s wait before the loop.
constexpr double kDesignedWaits = 0.75 + kWaitFiles * 2 * 0.005;

std::string fileName(int i) { return "Page_" + std::to_string(100000 + i) + ".HTML"; }

// A fresh folder of `files` empty files with upper-case letters in their names, inside a
// temporary folder that also holds the program folder.
struct Fixture {
    test::TempDir tmp;
    std::string drive = tmp.createDir("Drive");
    std::string folder = tmp.createDir("Drive/Site");
    std::string program = tmp.createDir("Program");

    explicit Fixture(int files)
    {
        for (int i = 0; i < files; ++i) {
            const int fd = open((folder + "/" + fileName(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                close(fd);
        }
    }
    std::vector<Volume> volumes() const { return {{"/", ""}, {drive, "DRIVE"}}; }
};

// The surface as the engine needs it and nothing more: it keeps the last of each.
class QuietSurface : public Surface {
public:
    explicit QuietSurface(Folders& folders) : lists_(folders) {}
    Lists& lists() override { return lists_; }
    std::string text() const override { return text_; }
    void setText(const std::string& text) override { text_ = text; }
    void setProgressVisible(bool) override {}
    void setProgressWidth(long long) override {}
    void setProgressColor(std::uint32_t) override {}
    void setLabelBorder(int, bool) override {}
    void repaintFilesLbl() override {}
    std::string promptCaption() const override { return {}; }
    void setPromptCaption(const std::string&) override {}
    bool promptVisible() const override { return false; }
    void setPromptVisible(bool) override {}

private:
    Lists lists_;
    std::string text_;
};

bool renamedAll(const Fixture& fixture, int files)
{
    return fixture.tmp.exists("Drive/Site/" + LowerName(fileName(0))) &&
           fixture.tmp.exists("Drive/Site/" + LowerName(fileName(files - 1)));
}

// A fresh fixture for a bare loop: each name with its lower-case name, and the folder held
// open, as a bare loop renames them.
struct BareFolder {
    Fixture fixture;
    std::vector<std::pair<std::string, std::string>> pairs;
    int dir;

    explicit BareFolder(int files)
        : fixture(files), dir(open(fixture.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
        for (int i = 0; i < files; ++i)
            pairs.emplace_back(fileName(i), LowerName(fileName(i)));
    }
    ~BareFolder() { close(dir); }
    BareFolder(const BareFolder&) = delete;
    BareFolder& operator=(const BareFolder&) = delete;

    bool rename(const std::pair<std::string, std::string>& pair) const
    {
        return syscall(SYS_renameat2, dir, pair.first.c_str(), dir, pair.second.c_str(),
                       1 /* RENAME_NOREPLACE */) == 0;
    }
};

void BareRenameat2(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto bare = std::make_unique<BareFolder>(kFiles);
        state.ResumeTiming();

        bool renamed = true;
        for (const auto& pair : bare->pairs)
            renamed = bare->rename(pair) && renamed;

        state.PauseTiming();
        bare.reset();
        if (!renamed) {
            state.SkipWithError("rename failed");
            break;
        }
        state.ResumeTiming();
    }
}

void EnginePass(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<Fixture>(kFiles);
        auto rig = std::make_unique<test::Rig>(fixture->volumes(), fixture->program);
        auto surface = std::make_unique<QuietSurface>(rig->folders);
        Context ctx{rig->messages, rig->sound,   rig->clock, rig->pointer,
                    rig->launcher, rig->folders, *surface,   rig->state};
        RenamePasses passes(ctx);
        surface->lists().selectDriveOf(fixture->folder);
        (void)surface->lists().setTreePath(fixture->folder);
        state.ResumeTiming();

        passes.doit2_Click();

        state.PauseTiming();
        const bool renamed = rig->messages.shown.size() == 1 && renamedAll(*fixture, kFiles);
        surface.reset();
        rig.reset();
        fixture.reset();
        if (!renamed) {
            state.SkipWithError("the pass did not rename the folder");
            break;
        }
        state.ResumeTiming();
    }
}

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The program starts in the fixture's drive folder.
std::vector<Volume> enter(const Fixture& fixture)
{
    (void)chdir(fixture.drive.c_str());
    return fixture.volumes();
}

// The real main window on doubles, with the lists on the fixture's folder, shown.
struct Window {
    test::FakeVolumes volumes;
    Folders folders;
    test::ScriptedMessages messages;
    test::SoundRecorder sound;
    test::RecordingPointer pointer;
    test::RecordingLauncher launcher;
    std::unique_ptr<Form1> form;

    Window(const Fixture& fixture, EventClock& clock)
        : volumes(enter(fixture)), folders(volumes, fixture.program)
    {
        form = std::make_unique<Form1>(
            Form1Services{messages, sound, clock, pointer, launcher, folders});
        form->endProgram = [] {};
        form->lists().selectDriveOf(fixture.folder);
        (void)form->lists().setTreePath(fixture.folder);
        form->show();
        QCoreApplication::processEvents();
    }
    ~Window()
    {
        form.reset();
        (void)chdir("/");
    }
};

void WindowPass(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<Fixture>(kFiles);
        test::FakeClock clock;
        EventPacer pacer;
        clock.onEvents = [&pacer] { pacer.processDue(monotonicSeconds()); };
        auto window = std::make_unique<Window>(*fixture, clock);
        state.ResumeTiming();

        window->form->doit2_Click();
        QCoreApplication::processEvents();

        state.PauseTiming();
        const bool renamed = window->messages.shown.size() == 1 && renamedAll(*fixture, kFiles);
        window.reset();
        fixture.reset();
        if (!renamed) {
            state.SkipWithError("the pass did not rename the folder");
            break;
        }
        state.ResumeTiming();
    }
}

void RealWaitPass(benchmark::State& state)
{
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<Fixture>(kWaitFiles);
        QtEventClock clock;
        auto window = std::make_unique<Window>(*fixture, clock);
        state.ResumeTiming();

        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        window->form->doit2_Click();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu += processCpuSeconds() - cpu0;

        state.PauseTiming();
        const bool renamed = window->messages.shown.size() == 1 && renamedAll(*fixture, kWaitFiles);
        window.reset();
        fixture.reset();
        if (!renamed) {
            state.SkipWithError("the pass did not rename the folder");
            break;
        }
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["wall_over_waits"] = wall / runs / kDesignedWaits;
}

void sleepSeconds(double seconds)
{
    const timespec pause{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    nanosleep(&pause, nullptr);
}

void BareWaitLoop(benchmark::State& state)
{
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bare = std::make_unique<BareFolder>(kWaitFiles);
        state.ResumeTiming();

        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        sleepSeconds(0.75);
        bool renamed = true;
        for (const auto& pair : bare->pairs) {
            sleepSeconds(0.005);
            sleepSeconds(0.005);
            renamed = bare->rename(pair) && renamed;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu += processCpuSeconds() - cpu0;

        state.PauseTiming();
        bare.reset();
        if (!renamed) {
            state.SkipWithError("rename failed");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["wall_over_waits"] = wall / static_cast<double>(state.iterations()) / kDesignedWaits;
}

}  // namespace

// The same pass with its journal of renames kept in memory, where the flush that makes the
// journal durable at the end of the pass costs nothing: the pass's own cost apart from the
// disk's.
void EnginePassJournalInMemory(benchmark::State& state)
{
    static const test::TempDir inMemory("/dev/shm");
    const std::string onDisk = std::getenv("XDG_STATE_HOME");
    setenv("XDG_STATE_HOME", inMemory.path().c_str(), 1);
    EnginePass(state);
    setenv("XDG_STATE_HOME", onDisk.c_str(), 1);
}

// The same pass without a journal (its folder cannot be made): what recording each batch
// of renames before they are made adds to the pass (target: at most 10%).
void EnginePassNoJournal(benchmark::State& state)
{
    static test::TempDir blocked;
    static const std::string unwritable = blocked.createFile("file") + "/state";
    const std::string onDisk = std::getenv("XDG_STATE_HOME");
    setenv("XDG_STATE_HOME", unwritable.c_str(), 1);
    EnginePass(state);
    setenv("XDG_STATE_HOME", onDisk.c_str(), 1);
}

BENCHMARK(BareRenameat2)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();
BENCHMARK(EnginePass)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();
BENCHMARK(EnginePassJournalInMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();
BENCHMARK(EnginePassNoJournal)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();
BENCHMARK(WindowPass)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->UseRealTime();
BENCHMARK(RealWaitPass)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BareWaitLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

int main(int argc, char** argv)
{
    // The passes keep a journal of their renames (for undo), as the program does: here in a
    // temporary folder, never the user's.
    const test::TempDir state;
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::SideBySideReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    std::printf("\nPer pass over %d files (median, min, max):\n", kFiles);
    for (const char* name : {"BareRenameat2", "EnginePass", "EnginePassJournalInMemory",
                             "EnginePassNoJournal", "WindowPass"})
        bench::printTime(r, name);
    bench::printRatio("engine pass / bare renameat2 loop", r.time("EnginePass"), r.time("BareRenameat2"), 1.25);
    bench::printRatio("the same, journal in memory", r.time("EnginePassJournalInMemory"),
                      r.time("BareRenameat2"), 1.25);
    bench::printRatio("engine pass, journal written ahead / none", r.time("EnginePass"),
                      r.time("EnginePassNoJournal"), 1.10);
    bench::printRatio("window pass / bare renameat2 loop", r.time("WindowPass"), r.time("BareRenameat2"), 2.0);
    std::printf("Real waits, %d files:\n", kWaitFiles);
    bench::printTime(r, "RealWaitPass", 1.0, "s");
    bench::printCounter(r, "RealWaitPass", "cpu_percent", "%  (target <= 2)");
    bench::printCounter(r, "RealWaitPass", "wall_over_waits", "x  (target <= 1.05)");
    std::printf("The same pacing with nothing but the renames, on this machine:\n");
    bench::printCounter(r, "BareWaitLoop", "cpu_percent", "%");
    bench::printCounter(r, "BareWaitLoop", "wall_over_waits", "x");
    benchmark::Shutdown();
    return 0;
}
