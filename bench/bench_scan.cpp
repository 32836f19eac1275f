// The page scanner against libgumbo on the same page: a generated 20 KB page with 50
// references (links, images with srcset, a style block, a style attribute, scripts), and
// a 20 KB style sheet. Reports bytes per second; the scanner must keep well ahead of
// copying the site.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstring>
#include <string>

#include "site/scan.h"

using namespace nimbrel::site;

namespace {

// Builds two inputs in memory, an HTML page and a style sheet, and times passes over them with
// Google Benchmark. Three of the benchmarks build the same page from the same fixed text, so their
// byte rates can be compared directly; the fourth times the style sheet. Each input is made before
// the timing loop, so building it costs nothing in the figures. The page builder keeps its own
// tally of references, and the scanner and libgumbo runs report what they found as a counter
// beside their speed.
std::string paragraph(int k)
{
    std::string text = "<p class=\"body\">Paragraph " + std::to_string(k) +
                       " of the manual, with some words about the settings &amp; the "
                       "options that the <em>program</em> offers. It goes on for a while, "
                       "as manuals do, and mentions &lt;tags&gt; in passing.</p>\n";
    return text;
}

// About 20 KB with 50 references.
std::string samplePage()
{
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Chapter 3: Settings</title>\n"
        "<link rel=\"stylesheet\" href=\"../Styles/Site.CSS\">\n"
        "<style>\nbody { background: url(../Images/Paper.JPG) repeat; }\n"
        "h1 { font: bold 2em serif; }\n</style>\n"
        "<script src=\"../Scripts/Menu.js\"></script>\n"
        "<script>\nvar page = 3; if (page < 4 && page > 1) show('Menu');\n</script>\n"
        "</head>\n<body>\n<div id=\"top\"><a href=\"../Index.HTML\">Home</a></div>\n";
    // The head and the Home link already hold four: the link's href, the url() in the style block,
    // the script's src and the anchor's href.
    int refs = 4;
    // Four values of k add five references (1 + 2 + 1 + 1), so k = 0 to 35 brings 4 up to 49 and k
    // = 36 adds the last. An image adds two at once, so changing the mix or the start could
    // overshoot 50.
    for (int k = 0; refs < 50; ++k) {
        page += paragraph(k);
        if (k % 2 == 0) {
            page += "<p><a href=\"Chapter" + std::to_string(k) + "/Section%20" +
                    std::to_string(k) + ".HTML#Part" + std::to_string(k) +
                    "\" title=\"Section " + std::to_string(k) + "\">Section</a></p>\n";
            ++refs;
        } else if (k % 4 == 1) {
            page += "<img src=\"../Images/Figure" + std::to_string(k) +
                    ".PNG\" srcset=\"../Images/Figure" + std::to_string(k) +
                    "@2x.PNG 2x\" alt=\"Figure\" width=\"320\" height=\"200\">\n";
            refs += 2;
        } else {
            page += "<div style=\"background-image: url('../Images/Tile" + std::to_string(k) +
                    ".GIF')\">Note</div>\n";
            ++refs;
        }
    }
    // Filler paragraphs carry no references, so the size grows while the count stays at 50.
    while (page.size() < 20000)
        page += paragraph(99);
    page += "<!-- end of the chapter -->\n</body>\n</html>\n";
    return page;
}

std::string sampleStyleSheet()
{
    std::string css = "@import url(\"Base.CSS\");\n";
    // The size is tested before each rule is added, so the sheet ends at 20,000 bytes or up to one
    // rule beyond.
    for (int k = 0; css.size() < 20000; ++k)
        css += ".item" + std::to_string(k) + " { margin: 0 1em; padding: 2px; color: #333; "
               "background: url(../Images/Item" + std::to_string(k) + ".PNG) no-repeat; }\n"
               "/* item " + std::to_string(k) + " */\n";
    return css;
}

void BM_ScanPage(benchmark::State& state)
{
    const std::string page = samplePage();
    std::size_t found = 0;
    for (auto _ : state) {
        // The result is destroyed within the iteration, so freeing it is timed too.
        const PageScan scan = scanPage(FileKind::Html, page);
        found = scan.references.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["references"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ScanPage);

// libgumbo's parse and a walk over every element's attributes.
void collect(const GumboNode* node, std::size_t& found)
{
    // The node's v is a union, so v.element may be read only after this check. Text and comments
    // end the recursion here.
    if (node->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboElement& element = node->v.element;
    for (unsigned k = 0; k < element.attributes.length; ++k) {
        const auto* a = static_cast<const GumboAttribute*>(element.attributes.data[k]);
        if (std::strcmp(a->name, "href") == 0 || std::strcmp(a->name, "src") == 0 ||
            std::strcmp(a->name, "srcset") == 0 || std::strcmp(a->name, "style") == 0)
            found += a->original_value.length > 0;
    }
    for (unsigned k = 0; k < element.children.length; ++k)
        collect(static_cast<const GumboNode*>(element.children.data[k]), found);
}

void BM_GumboParse(benchmark::State& state)
{
    const std::string page = samplePage();
    std::size_t found = 0;
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(),
                                                       page.size());
        found = 0;
        collect(output->root, found);
        benchmark::DoNotOptimize(found);
        // Frees the whole tree with the options that allocated it, inside the timed loop, so the
        // figure covers parse, walk and release.
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
    state.counters["references"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_GumboParse);

void BM_ScanStyleSheet(benchmark::State& state)
{
    const std::string css = sampleStyleSheet();
    for (auto _ : state) {
        const PageScan scan = scanPage(FileKind::Css, css);
        benchmark::DoNotOptimize(scan.references.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * css.size()));
}
BENCHMARK(BM_ScanStyleSheet);

// The floor: looking at every byte once for a '<'.
void BM_FindEveryTagOpen(benchmark::State& state)
{
    const std::string page = samplePage();
    for (auto _ : state) {
        std::size_t count = 0;
        // The length shrinks as p moves on, so the search never passes the end of the page. A hit
        // steps p one byte further; no hit makes p null and ends the loop. Closing tags and the
        // script's "page < 4" are counted as well.
        for (const char* p = page.data(); (p = static_cast<const char*>(std::memchr(
                                                p, '<', page.data() + page.size() - p)));
             ++p)
            ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_FindEveryTagOpen);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
