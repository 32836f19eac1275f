// The window keeps answering while "Make Site Case Safe..." plans and applies a site of
// 20,000 small pages through the window's worker: a 10 ms timer on the window's thread
// records the longest gap between two of its ticks. Target: under 100 ms.
#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <fstream>
#include <sys/stat.h>

#include "gap_watch.h"
#include "gui/support/form_rig.h"
#include "offscreen_main.h"
#include "ui/site_commands.h"
#include "ui/site_dialogs.h"
#include "ui/site_preview.h"

using namespace nimbrel;

namespace {

constexpr int kFolders = 200;
constexpr int kPagesPerFolder = 100;

// 20,000 pages in 200 folders, each page linking to pages of its own folder and of another,
// in spellings that differ from the names' own.
void makeSite(const std::string& root)
{
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = "Section_" + std::to_string(f);
        ::mkdir((root + "/" + folder).c_str(), 0755);
        for (int p = 0; p < kPagesPerFolder; ++p) {
            const int other = (f * 7 + p) % kFolders;
            std::ofstream page(root + "/" + folder + "/Page_" + std::to_string(p) + ".HTML");
            page << "<html><head><title>Page " << p << "</title>"
                 << "<link rel=\"stylesheet\" href=\"../SECTION_0/Page_0.HTML\"></head><body>\n"
                 << "<a href=\"page_" << (p + 1) % kPagesPerFolder << ".html\">next</a>\n"
                 << "<a href=\"../section_" << other << "/PAGE_" << p << ".html#Top\">other</a>\n"
                 << "<a href=\"/Section_" << other << "/Page_1.HTML\">root</a>\n"
                 << "<img src=\"Missing.PNG\"></body></html>\n";
        }
    }
}

void PlanAndApplyThroughTheWindow(benchmark::State& state)
{
    double longestGapMs = 0, seconds = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        test::FormRig rig;
        makeSite(rig.work.createDir("Site"));
        rig.openFolder(rig.work.path("Site"));
        rig.form->show();
        SiteCommands& site = rig.form->siteCommands();
        QEventLoop loop;
        QObject::connect(&site, &SiteCommands::commandEnded, &loop, &QEventLoop::quit);
        QElapsedTimer total;
        bench::GapWatch gaps([&] {
            // Apply as soon as the preview is up, as a user would, and close the summary.
            if (SitePreviewDialog* preview = site.previewDialog(); preview && preview->isVisible()) {
                lines = static_cast<std::size_t>(preview->shownRows().size());
                preview->applyButton->click();
            }
            if (SiteSummaryDialog* summary = site.summaryDialog(); summary && summary->isVisible())
                summary->okButton->click();
        });

        total.start();
        gaps.start();
        rig.form->siteItems[0]->trigger();
        loop.exec();
        gaps.stop();
        const double run = static_cast<double>(total.nsecsElapsed()) / 1e9;
        state.SetIterationTime(run);
        seconds += run;
        longestGapMs = std::max(longestGapMs, gaps.longestMs());
        if (rig.work.names("Site").front() != "section_0")
            state.SkipWithError("the site was not changed");
    }
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["plan_and_apply_s"] = seconds / static_cast<double>(state.iterations());
    state.counters["preview_renames"] = static_cast<double>(lines);
}
BENCHMARK(PlanAndApplyThroughTheWindow)->Iterations(2)->Unit(benchmark::kSecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) { return runOffscreenBenchmarks(argc, argv); }
