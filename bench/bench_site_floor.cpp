// Site mode against the floor of its own work, on the same tree, in the same run. The
// floor is what any correct way of doing the run must at least do: read every page (.htm
// .html .xhtml .shtml .css .svg, any case), write each to a new file beside it, make the
// volume durable once, rename each new file over its page, then lower every name,
// children first. No parsing, no journal.
//
// Each round times the floor, `nimbrel --site --yes`, `nimbrel --site --dry-run` and
// `nimbrel --check`, each on a fresh copy of the site flushed to the disk first, in an
// order that turns from round to round; every figure is divided by the floor of its own
// round. Targets: --site / floor <= 1.5; --dry-run / floor and --check / floor <= 1.0.
// Also: the peak memory of each command, the cost per page, and the scanning throughput
// of one core (scan, decoding and resolving of every page of the documentation site, in
// memory).
//
//   bench_site_floor [--rounds=N] [--shape=regular|docs|both] [--pages=N] [--scan-only]
//   bench_site_floor --write-docs=FOLDER   (only writes the documentation site there)
//   bench_site_floor [--pages=N] --write-regular=FOLDER   (only writes the regular site)
//
// --pages sets the regular site's size (2,000 pages; 20,000 for the scale run, about
// 400 MB, which needs twice that on the disk).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "site/plan.h"
#include "site/resolve.h"
#include "site/scan.h"
#include "site/page_io.h"
#include "site/walk.h"
#include "site_shapes.h"
#include "side_by_side.h"
#include "spawned.h"
#include "support/temp_dir.h"

namespace {

using nimbrel::bench::printSpread;
using nimbrel::bench::spreadOf;
using nimbrel::bench::Child;
using nimbrel::bench::Clock;
using nimbrel::bench::msSince;
using nimbrel::bench::run;

std::string program()
{
    const char* other = std::getenv("NIMBREL_SITE_BIN");
    return other && *other ? other : NIMBREL_BIN;
}

// ---- The floor ----

bool isPageName(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    for (const char* ext : {".htm", ".html", ".xhtml", ".shtml", ".css", ".svg"})
        if (::strcasecmp(dot, ext) == 0)
            return true;
    return false;
}

struct FloorTree {
    std::vector<std::string> pages;
    std::vector<std::pair<std::string, std::string>> renames;  // children first
};

void listFloor(const std::string& folder, FloorTree& tree)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + '/' + name;
        if (entry->d_type == DT_DIR)
            listFloor(path, tree);
        else if (entry->d_type == DT_REG && isPageName(name.c_str()))
            tree.pages.push_back(path);
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower != name)
            tree.renames.emplace_back(path, folder + '/' + lower);
    }
    ::closedir(dir);
}

bool floorRun(const std::string& root)
{
    FloorTree tree;
    listFloor(root, tree);
    std::string bytes;
    for (const std::string& page : tree.pages) {
        const int in = ::open(page.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (in < 0 || ::fstat(in, &st) != 0)
            return false;
        bytes.resize(static_cast<std::size_t>(st.st_size));
        const bool read = ::read(in, bytes.data(), bytes.size()) == st.st_size;
        ::close(in);
        const int out = ::open((page + ".floor").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               0644);
        if (!read || out < 0 ||
            ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return false;
        ::close(out);
    }
    const int volume = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (volume < 0 || ::syncfs(volume) != 0)
        return false;
    ::close(volume);
    for (const std::string& page : tree.pages)
        if (::rename((page + ".floor").c_str(), page.c_str()) != 0)
            return false;
    for (const auto& [from, to] : tree.renames)
        if (::rename(from.c_str(), to.c_str()) != 0)
            return false;
    return true;
}

// ---- Rounds ----

enum Measure { Floor, Site, DryRun, Check, kMeasures };
const char* const kNames[kMeasures] = {"floor", "--site", "--site --dry-run", "--check"};

struct Figures {
    std::vector<double> ms[kMeasures];
    std::vector<double> ratio[kMeasures];
    double peakMb[kMeasures] = {};
    int failures = 0;
};

Figures measureRounds(const std::string& source, const std::string& work, int rounds)
{
    Figures figures;
    const std::string copy = work + "/Copy";
    const std::string state = work + "/state";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    for (int round = 0; round < rounds; ++round) {
        double ms[kMeasures] = {};
        for (int step = 0; step < kMeasures; ++step) {
            const Measure m = static_cast<Measure>((step + round) % kMeasures);
            run({"cp", "-a", source, copy});
            run({"sync"});
            if (m == Floor) {
                const auto start = Clock::now();
                if (!floorRun(copy))
                    ++figures.failures;
                ms[m] = msSince(start);
            } else {
                std::vector<std::string> args{program()};
                if (m == Check)
                    args.push_back("--check");
                else
                    args.insert(args.end(), {"--site", m == DryRun ? "--dry-run" : "--yes"});
                args.push_back(copy);
                const Child child = run(args);
                // --check and --dry-run say 1 when they find broken references.
                if (child.status < 0 || (m == Site && child.status != 0))
                    ++figures.failures;
                ms[m] = child.ms;
                figures.peakMb[m] = std::max(figures.peakMb[m], child.peakMb);
            }
            run({"rm", "-rf", copy, state});
        }
        for (int m = 0; m < kMeasures; ++m) {
            figures.ms[m].push_back(ms[m]);
            figures.ratio[m].push_back(ms[m] / ms[Floor]);
        }
    }
    return figures;
}

void report(const char* title, const nimbrel::bench::SiteShape& shape, const Figures& f,
            int rounds)
{
    std::printf("\n%s: %zu pages, %.1f MB of pages, %zu files; %d rounds\n", title, shape.pages,
                static_cast<double>(shape.bytes) / 1e6, shape.files, rounds);
    for (int m = 0; m < kMeasures; ++m)
        printSpread(kNames[m], spreadOf(f.ms[m]), "ms");
    std::printf(" each against the floor of its own round:\n");
    printSpread("--site / floor", spreadOf(f.ratio[Site]), "", "  (target <= 1.5)");
    printSpread("--site --dry-run / floor", spreadOf(f.ratio[DryRun]), "", "  (target <= 1.0)");
    printSpread("--check / floor", spreadOf(f.ratio[Check]), "", "  (target <= 1.0)");
    std::printf(" per 1,000 pages (median): floor %.1f ms, --site %.1f ms, --dry-run %.1f ms, "
                "--check %.1f ms\n",
                spreadOf(f.ms[Floor]).median * 1000 / shape.pages,
                spreadOf(f.ms[Site]).median * 1000 / shape.pages,
                spreadOf(f.ms[DryRun]).median * 1000 / shape.pages,
                spreadOf(f.ms[Check]).median * 1000 / shape.pages);
    std::printf(" peak memory: --site %.0f MB, --dry-run %.0f MB, --check %.0f MB (target < 256)\n",
                f.peakMb[Site], f.peakMb[DryRun], f.peakMb[Check]);
    if (f.failures)
        std::printf(" %d runs FAILED\n", f.failures);
}

// ---- Scanning throughput ----

// Every page of the tree below `root` scanned and resolved on one core, from memory, in
// MB/s; and the whole plan (reading from the page cache, scanning, resolving, respelling,
// reading back) on one thread and on two.
void scanThroughput(const std::string& root, int rounds)
{
    using namespace nimbrel::site;
    const SiteTree tree = walkSite(root);
    std::vector<std::pair<int, std::string>> pages;
    std::size_t bytes = 0;
    for (std::size_t i = 1; i < tree.entries.size(); ++i) {
        const Entry& e = tree.entries[i];
        if (e.folder || e.link || (e.kind != FileKind::Html && e.kind != FileKind::Css &&
                                   e.kind != FileKind::Svg))
            continue;
        std::string text;
        PageStamp stamp;
        if (readPage(tree.absolute(e.path), text, stamp))
            continue;
        bytes += text.size();
        pages.emplace_back(static_cast<int>(i), std::move(text));
    }
    std::vector<double> scan, plan1, plan2;
    std::size_t references = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        references = 0;
        Resolutions where;
        for (const auto& [entry, text] : pages) {
            const PageScan s = scanPage(tree.entries[entry].kind, text);
            resolvePage(tree, entry, s.references, where);
            references += where.size();
        }
        scan.push_back(static_cast<double>(bytes) / 1e3 / msSince(start));
        for (unsigned threads : {1u, 2u}) {
            PlanOptions options;
            options.threads = threads;
            start = Clock::now();
            const Plan p = makePlan(root, options);
            (threads == 1 ? plan1 : plan2).push_back(static_cast<double>(bytes) / 1e3 / msSince(start));
        }
    }
    std::printf("\nscanning, one core, %zu pages, %.1f MB, %zu references:\n", pages.size(),
                static_cast<double>(bytes) / 1e6, references);
    printSpread("scan + resolve", spreadOf(scan), "MB/s", "  (target >= 500)");
    printSpread("whole plan, one thread", spreadOf(plan1), "MB/s");
    printSpread("whole plan, two threads", spreadOf(plan2), "MB/s");
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    std::string shape = "both";
    int pages = 2000;
    bool scanOnly = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a.rfind("--rounds=", 0) == 0)
            rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a.rfind("--shape=", 0) == 0)
            shape = a.substr(8);
        else if (a.rfind("--pages=", 0) == 0)
            pages = std::max(10, std::atoi(a.c_str() + 8));
        else if (a == "--scan-only")
            scanOnly = true;
        else if (a.rfind("--write-docs=", 0) == 0) {
            // Only writes the documentation site there, for a profiler to run on.
            const auto made = nimbrel::bench::writeDocsSite(a.substr(13), 1500);
            std::printf("%zu pages, %.1f MB\n", made.pages, static_cast<double>(made.bytes) / 1e6);
            return 0;
        }
        else if (a.rfind("--write-regular=", 0) == 0) {
            // Only writes the regular site there, for measuring one command at a time.
            const auto made = nimbrel::bench::writeRegularSite(a.substr(16), pages / 10);
            std::printf("%zu pages, %.1f MB\n", made.pages, static_cast<double>(made.bytes) / 1e6);
            return 0;
        }
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    nimbrel::test::TempDir tmp;
    const Child started = run({program(), "--version"});
    std::printf("nimbrel starts and ends in %.1f ms\n", started.ms);
    if (shape == "regular" || shape == "both") {
        const std::string source = tmp.path("Regular");
        const auto made = nimbrel::bench::writeRegularSite(source, pages / 10);
        run({"sync"});
        if (!scanOnly)
            report("regular site", made, measureRounds(source, tmp.path(), rounds), rounds);
        run({"rm", "-rf", source});
    }
    if (shape == "docs" || shape == "both") {
        const std::string source = tmp.path("Docs");
        const auto made = nimbrel::bench::writeDocsSite(source, 1500);
        run({"sync"});
        if (!scanOnly)
            report("documentation site", made, measureRounds(source, tmp.path(), rounds), rounds);
        scanThroughput(source, rounds);
    }
    return 0;
}
