// The lists on a folder of 100,000 files, against a bare directory read of the same folder
// in the same run:
// - FillFileList: pointing the file list at the folder and laying the view out (target: at
//   most 3 times the bare read);
// - WindowReady: the main window started in the folder, loaded, shown and painted, on the
//   big folder and on a folder of 10 files; the difference between the two is what the
//   big folder costs (target: at most 2 times the bare read).
#include <QApplication>
#include <QListView>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine/lists.h"
#include "platform/folders.h"
#include "support/doubles.h"
#include "support/temp_dir.h"
#include "ui/list_models.h"
#include "side_by_side.h"
#include "ui/form1.h"

using namespace nimbrel;

namespace {

constexpr int kFiles = 100000;
constexpr int kFewFiles = 10;

void fill(const test::TempDir& dir, int files)
{
    for (int i = 0; i < files; ++i) {
        const std::string name = dir.path() + "/File_" + std::to_string(i * 7919 % files) + ".HTML";
        const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        close(fd);
    }
}

const test::TempDir& bigFolder()
{
    static test::TempDir dir;
    static bool made = false;
    if (!made) {
        fill(dir, kFiles);
        made = true;
    }
    return dir;
}

const test::TempDir& smallFolder()
{
    static test::TempDir dir;
    static bool made = false;
    if (!made) {
        fill(dir, kFewFiles);
        made = true;
    }
    return dir;
}

void BareRead(benchmark::State& state)
{
    const std::string folder = bigFolder().path();
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* dir = opendir(folder.c_str());
        while (const dirent* e = readdir(dir))
            names.emplace_back(e->d_name);
        closedir(dir);
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(BareRead)->Unit(benchmark::kMillisecond)->Repetitions(7);

// The lists' own read of the folder: the bare read plus sorting the files and folders.
void ReadListing(benchmark::State& state)
{
    const std::string folder = bigFolder().path();
    for (auto _ : state) {
        FolderListing listing;
        benchmark::DoNotOptimize(readFolderListing(folder, listing));
    }
}
BENCHMARK(ReadListing)->Unit(benchmark::kMillisecond)->Repetitions(7);

void FillFileList(benchmark::State& state)
{
    const std::string folder = bigFolder().path();
    test::FakeVolumes volumes(std::vector<Volume>{{"/", ""}});
    Folders folders(volumes, folder);
    Lists lists(folders);
    FileListModel model(lists);
    QListView view;
    view.setUniformItemSizes(true);
    view.setLayoutMode(QListView::Batched);
    view.setModel(&model);
    view.resize(173, 261);
    view.show();
    for (auto _ : state) {
        lists.setFilePath(folder);
        model.reset();
        view.doItemsLayout();
        QCoreApplication::processEvents();
    }
    state.counters["files"] = static_cast<double>(lists.fileCount());
}
BENCHMARK(FillFileList)->Unit(benchmark::kMillisecond)->Repetitions(7);

// Start-up as the program does it: the window made in the folder the program starts in,
// loaded, shown, and its first paint done.
void WindowReady(benchmark::State& state)
{
    const test::TempDir& folder = state.range(0) == kFiles ? bigFolder() : smallFolder();
    test::TempDir program;
    test::FakeVolumes volumes(std::vector<Volume>{{"/", ""}});
    test::ScriptedMessages messages;
    test::SoundRecorder sound;
    test::FakeClock clock;
    test::RecordingPointer pointer;
    test::RecordingLauncher launcher;
    for (auto _ : state) {
        state.PauseTiming();
        (void)chdir(folder.path().c_str());
        auto folders = std::make_unique<Folders>(volumes, program.path());
        state.ResumeTiming();

        auto form = std::make_unique<Form1>(
            Form1Services{messages, sound, clock, pointer, launcher, *folders});
        form->Form_Load();
        form->show();
        QCoreApplication::processEvents();

        state.PauseTiming();
        const bool shown = form->lists().fileCount() == static_cast<std::size_t>(state.range(0));
        form.reset();
        folders.reset();
        (void)chdir("/");
        QCoreApplication::processEvents();
        if (!shown) {
            state.SkipWithError("the file list does not show the folder");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(WindowReady)->Arg(kFiles)->Arg(kFewFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::SideBySideReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    std::printf("\nFolder of %d files (median, min, max):\n", kFiles);
    for (const char* name : {"BareRead", "ReadListing", "FillFileList", "WindowReady/100000", "WindowReady/10"})
        bench::printTime(r, name);
    bench::printRatio("file list filled / bare read", r.time("FillFileList"), r.time("BareRead"), 3.0);
    // What the big folder adds to start-up, against one bare read of it.
    bench::Spread big = r.time("WindowReady/100000"), small = r.time("WindowReady/10");
    if (!big.empty && !small.empty) {
        bench::Spread extra{big.min - small.max, big.median - small.median, big.max - small.min, false};
        std::printf("  %-34s %10.3f ms  (min %.3f, max %.3f)\n", "window ready: 100,000 over 10 files",
                    extra.median * 1e3, extra.min * 1e3, extra.max * 1e3);
        bench::printRatio("window ready extra / bare read", extra, r.time("BareRead"), 2.0);
    }
    benchmark::Shutdown();
    return 0;
}
