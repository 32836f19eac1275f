// The window's preview of a large site against the dry run of the same site. One round
// times, in an order that turns from round to round:
//  - the window: from "Make Site Case Safe..." in the real main window (offscreen) until
//    the preview is shown with its table painted, ready for input;
//  - `nimbrel --site --dry-run` of the same folder, spawned, its output thrown away.
// Neither changes the site, so both read the same site, written once and flushed, with
// its pages in the page cache (a round before the rounds warms both up). Target: window /
// dry run <= 1.2, each against the dry run of its own round. Then the preview's rows are
// sorted by their paths, as a click on the header does, and timed. Also: when the worker had
// read every page, when the preview was shown (its rows and models made), and the longest
// gap between two ticks of a 10 ms timer on the window's thread from the command's start to
// its end (target: under 100 ms). The processor time each took (all threads) tells the
// work apart from the machine's noise.
//
//   bench_site_preview [--rounds=N] [--pages=N]   (the regular site, 20,000 pages)
//   bench_site_preview --site=FOLDER [--window-only]
// --site works on a site written before (bench_site_floor --write-regular=FOLDER writes the
// regular one), left as it is; --window-only leaves out the dry runs, for a profiler.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gap_watch.h"
#include "gui/support/form_rig.h"
#include "side_by_side.h"
#include "site_shapes.h"
#include "spawned.h"
#include "ui/site_commands.h"
#include "ui/site_preview.h"
#include "ui/site_worker.h"

using namespace nimbrel;

namespace {

double cpuMs()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return bench::cpuMsOf(usage);
}

struct WindowTimes {
    double readMs = 0;   // the worker's last progress: every page read and planned
    double shownMs = 0;  // the preview's Show event
    double readyMs = 0;  // its table's first paint
    double longestGapMs = 0;
    double cpuMs = 0;  // of the whole process, until the preview was ready
    double sortMs = 0;  // then the first tab sorted by its paths
    qsizetype rows = 0;  // rows of the tab shown first
};

// Sees the preview shown and its table painted, then sorts its rows by their paths as a
// click on the header does, and cancels the preview.
class PreviewWatch : public QObject {
public:
    PreviewWatch(SiteCommands& site, const QElapsedTimer& since, WindowTimes& times)
        : site_(site), since_(since), times_(times), startCpuMs_(cpuMs())
    {
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        SitePreviewDialog* preview = site_.previewDialog();
        if (!preview || done_)
            return false;
        if (event->type() == QEvent::Show && object == preview)
            times_.shownMs = static_cast<double>(since_.nsecsElapsed()) / 1e6;
        if (event->type() == QEvent::Paint && object == preview->table->viewport()) {
            times_.readyMs = static_cast<double>(since_.nsecsElapsed()) / 1e6;
            times_.cpuMs = cpuMs() - startCpuMs_;
            times_.rows = preview->table->model()->rowCount();
            done_ = true;
            QElapsedTimer sorting;
            sorting.start();
            preview->table->sortByColumn(1, Qt::DescendingOrder);
            times_.sortMs = static_cast<double>(sorting.nsecsElapsed()) / 1e6;
            QTimer::singleShot(0, preview, &SitePreviewDialog::reject);
        }
        return false;
    }

private:
    SiteCommands& site_;
    const QElapsedTimer& since_;
    WindowTimes& times_;
    double startCpuMs_;
    bool done_ = false;
};

WindowTimes previewThroughTheWindow(test::FormRig& rig)
{
    SiteCommands& site = rig.form->siteCommands();
    WindowTimes times;
    QElapsedTimer total;
    PreviewWatch watch(site, total, times);
    qApp->installEventFilter(&watch);
    QEventLoop loop;
    QObject::connect(&site, &SiteCommands::commandEnded, &loop, &QEventLoop::quit);
    QObject::connect(&site.worker(), &SiteWorker::progressed, &loop,
                     [&](qulonglong done, qulonglong all, const QString&) {
                         if (done == all)
                             times.readMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
                     });
    bench::GapWatch gaps;
    total.start();
    gaps.start();
    rig.form->siteItems[0]->trigger();
    loop.exec();
    gaps.stop();
    qApp->removeEventFilter(&watch);
    times.longestGapMs = gaps.longestMs();
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int pages = 20000;
    std::string given;
    bool windowOnly = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a.rfind("--rounds=", 0) == 0)
            rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a.rfind("--pages=", 0) == 0)
            pages = std::max(10, std::atoi(a.c_str() + 8));
        else if (a.rfind("--site=", 0) == 0)
            given = a.substr(7);
        else if (a == "--window-only")
            windowOnly = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::FormRig rig;
    const std::string folder = given.empty() ? rig.work.path("Site") : given;
    bench::SiteShape shape;
    if (given.empty()) {
        shape = bench::writeRegularSite(folder, pages / 10);
        bench::run({"sync"});
    }
    rig.openFolder(folder);
    rig.form->show();

    std::vector<double> dryCpu, windowCpu, cpuRatio;
    std::vector<double> dryMs, readMs, shownMs, readyMs, ratio, gaps, sorts;
    qsizetype rows = 0;
    int failures = 0;
    for (int round = -1; round < rounds; ++round) {  // round -1 warms both up
        double dry = 0, dryCpuMs = 0;
        WindowTimes window;
        for (int step = 0; step < 2; ++step) {
            if ((step + round) % 2 == 0) {
                if (windowOnly)
                    continue;
                const bench::Child child =
                    bench::run({NIMBREL_BIN, "--site", "--dry-run", folder});
                if (child.status != 0)
                    ++failures;
                dry = child.ms;
                dryCpuMs = child.cpuMs;
            } else {
                window = previewThroughTheWindow(rig);
                if (window.readyMs == 0)
                    ++failures;
            }
        }
        if (round < 0)
            continue;
        dryMs.push_back(dry);
        readMs.push_back(window.readMs);
        shownMs.push_back(window.shownMs);
        readyMs.push_back(window.readyMs);
        if (dry > 0) {
            ratio.push_back(window.readyMs / dry);
            cpuRatio.push_back(window.cpuMs / dryCpuMs);
        }
        dryCpu.push_back(dryCpuMs);
        windowCpu.push_back(window.cpuMs);
        gaps.push_back(window.longestGapMs);
        sorts.push_back(window.sortMs);
        rows = window.rows;
    }
    if (given.empty())
        std::printf("regular site: %zu pages, %.1f MB of pages; ", shape.pages,
                    static_cast<double>(shape.bytes) / 1e6);
    std::printf("%d rounds; %lld rows in the first tab\n", rounds, static_cast<long long>(rows));
    bench::printSpread("--site --dry-run", bench::spreadOf(dryMs), "ms");
    bench::printSpread("window: pages read", bench::spreadOf(readMs), "ms");
    bench::printSpread("window: preview shown", bench::spreadOf(shownMs), "ms");
    bench::printSpread("window: preview ready", bench::spreadOf(readyMs), "ms");
    if (!ratio.empty())
        bench::printSpread("ready / dry run", bench::spreadOf(ratio), "", "  (target <= 1.2)");
    bench::printSpread("then sorted by path", bench::spreadOf(sorts), "ms");
    bench::printSpread("processor time: dry run", bench::spreadOf(dryCpu), "ms");
    bench::printSpread("processor time: window", bench::spreadOf(windowCpu), "ms");
    bench::printSpread("processor, window / dry run", bench::spreadOf(cpuRatio), "");
    bench::printSpread("longest gap of the window", bench::spreadOf(gaps), "ms",
                       "  (target < 100)");
    if (failures)
        std::printf(" %d runs FAILED\n", failures);
    return failures ? 1 : 0;
}
