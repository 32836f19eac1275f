// Filling the file list for a folder of 100,000 files, against a bare directory read of
// the same folder in the same run. Target: at most 3 times the bare read.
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
#include "offscreen_main.h"

using namespace nimbrel;

namespace {

constexpr int kFiles = 100000;

const test::TempDir& bigFolder()
{
    static test::TempDir dir;
    static bool made = false;
    if (!made) {
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = dir.path() + "/File_" + std::to_string(i * 7919 % kFiles) + ".HTML";
            const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
            close(fd);
        }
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
BENCHMARK(BareRead)->Unit(benchmark::kMillisecond);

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
BENCHMARK(FillFileList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return runOffscreenBenchmarks(argc, argv); }
