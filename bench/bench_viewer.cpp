// The text viewer on a 10 MiB HTML file: loading it into text1, lowering it and saving the
// copy, each step on its own, against a plain buffered read of the same file plus the
// UTF-8 check in the same run. Target: loading costs at most 5 times that read.
//
// Three files: UTF-8 with CR LF line ends (the text box keeps the bytes), UTF-8 with LF
// line ends (one added line end) and windows-1252 with CR LF (decoded to UTF-8).
//
// LoadIntoWindow does the same load into the real main window's text box, where laying
// out the text costs far more than reading it.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "gui/support/form_rig.h"
#include "support/doubles.h"
#include "support/temp_dir.h"
#include "viewer/text_codec.h"
#include "viewer/viewer.h"
#include "offscreen_main.h"

using namespace nimbrel;

namespace {

constexpr std::size_t kSize = 10u << 20;

const char* const kNames[] = {"PAGE-UTF8-CRLF.HTML", "PAGE-UTF8-LF.HTML", "PAGE-1252-CRLF.HTML"};

// A page of mixed-case markup and prose with some accented letters, repeated to 10 MiB.
std::string makePage(bool crlf, bool windows1252)
{
    const char* const accents = windows1252 ? "\xC9T\xC9 \x93" "CAF\xC9\x94 na\xEFve" : "ÉTÉ “CAFÉ” naïve";
    const std::string eol = crlf ? "\r\n" : "\n";
    std::string page = "<!DOCTYPE HTML>" + eol + "<HTML><HEAD><TITLE>Nimbrel Test Page</TITLE></HEAD>" + eol + "<BODY>" + eol;
    for (int i = 0; page.size() < kSize - 64; ++i) {
        page += "<P CLASS=\"Row" + std::to_string(i % 97) + "\">The Quick Brown Fox JUMPS over the Lazy Dog, " +
                accents + ", Line " + std::to_string(i) + ".</P>" + eol;
    }
    page += "</BODY></HTML>" + eol;
    return page;
}

struct Files {
    test::TempDir work;
    test::TempDir program;
    Files()
    {
        work.createFile(kNames[0], makePage(true, false));
        work.createFile(kNames[1], makePage(false, false));
        work.createFile(kNames[2], makePage(true, true));
    }
};

const Files& files()
{
    static const Files f;
    return f;
}

// The test surface without its history of every text shown, which would keep a copy of
// each 10 MiB text and measure the double's memory instead of the viewer.
class LeanSurface : public test::FakeSurface {
public:
    using FakeSurface::FakeSurface;
    void setText(const std::string& text) override { text_ = text; }
};

// A viewer on the doubles, with the lists on the work folder and one file selected.
struct Setup {
    test::Rig rig{{{"/", ""}}, files().program.path()};
    LeanSurface surface{rig.folders};
    Context ctx{rig.messages, rig.sound,   rig.clock, rig.pointer,
                rig.launcher, rig.folders, surface,   rig.state};
    Viewer viewer{ctx};

    explicit Setup(int file)
    {
        Lists& lists = surface.lists();
        lists.setTreePath(files().work.path());
        for (std::size_t i = 0; i < lists.fileCount(); ++i)
            if (lists.fileEntry(i) == kNames[file])
                lists.selectFile(static_cast<int>(i));
    }
};

void PlainReadAndUtf8Check(benchmark::State& state)
{
    const std::string path = files().work.path(kNames[state.range(0)]);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::string bytes;
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
        benchmark::DoNotOptimize(isValidUtf8(bytes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void Load(benchmark::State& state)
{
    Setup s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        s.viewer.openfile_Click();
        s.rig.sound.played.clear();
    }
    if (s.surface.text().size() < kSize || !s.rig.messages.shown.empty())
        state.SkipWithError("the file did not load");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void Lower(benchmark::State& state)
{
    Setup s(static_cast<int>(state.range(0)));
    s.viewer.openfile_Click();
    const std::string loaded = s.surface.text();
    for (auto _ : state) {
        state.PauseTiming();
        s.surface.text_ = loaded;
        s.surface.caption = "Covert ALL text to lower case?";
        state.ResumeTiming();
        s.viewer.Label9_Click();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void Save(benchmark::State& state)
{
    Setup s(static_cast<int>(state.range(0)));
    s.viewer.openfile_Click();
    s.viewer.Label9_Click();
    const std::string lowered = s.surface.text();
    for (auto _ : state) {
        state.PauseTiming();
        s.surface.text_ = lowered;
        s.surface.caption = "Click this again to save these changes!";
        s.rig.messages.answers = {kAnswerYes, kAnswerOk, kAnswerNo};
        s.rig.messages.shown.clear();
        state.ResumeTiming();
        s.viewer.Label9_Click();  // the save dialogue: write, confirm, clear, no jump
    }
    if (s.rig.messages.shown.size() != 3)
        state.SkipWithError("the copy was not saved");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void LoadIntoWindow(benchmark::State& state)
{
    test::FormRig rig;
    rig.openFolder(files().work.path());
    Lists& lists = rig.form->lists();
    for (std::size_t i = 0; i < lists.fileCount(); ++i)
        if (lists.fileEntry(i) == kNames[state.range(0)])
            lists.selectFile(static_cast<int>(i));
    rig.form->show();
    for (auto _ : state) {
        rig.form->openfile_Click();
        QCoreApplication::processEvents();
        state.PauseTiming();
        rig.form->setText("");
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (!rig.messages.shown.empty())
        state.SkipWithError("the file did not load");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

}  // namespace

BENCHMARK(PlainReadAndUtf8Check)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Lower)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadIntoWindow)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) { return runOffscreenBenchmarks(argc, argv); }
