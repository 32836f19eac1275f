#pragma once
// The generated sites the site benchmarks work on, written into a folder of the caller's.
// Two shapes: the regular one (folders of same-size pages, 50 links a page, spelt in
// another case than the names on disk) and one shaped like generated documentation (many
// small pages, a few very large ones, 50 to 100 references a page, deep folders, markup
// with many attributes that hold no address, a few style sheets, drawings and scripts).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbrel::bench {

// Writes `bytes` to `path`, making its missing folders.
inline void writeSiteFile(const std::string& path, const std::string& bytes)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        if (::mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make the folder of " + path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write " + path);
    ::close(fd);
}

struct SiteShape {
    std::size_t pages = 0;  // files read as pages (HTML, style sheets, drawings)
    std::size_t bytes = 0;  // their bytes
    std::size_t files = 0;  // every file written
};

// ---- The regular site: `folders` folders of 10 pages of about 20 KB ----

inline std::string regularFolder(int f) { return "Folder_" + std::to_string(100 + f); }
inline std::string regularPage(int p) { return "Page_" + std::to_string(10 + p) + ".HTML"; }

// A page of about 20 KB: 50 links to other pages of the site, spelt in another case than
// the names on disk, between paragraphs of text.
inline std::string regularPageText(int f, int p, int folders)
{
    constexpr int kReferences = 50;
    constexpr std::size_t kPageBytes = 20000;
    constexpr int kPagesPerFolder = 10;
    std::string page = "<!DOCTYPE html>\n<html><head><title>Page " + std::to_string(p) +
                       "</title><link rel=\"stylesheet\" href=\"../Style.CSS\"></head><body>\n";
    const std::string filler =
        "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>\n";
    for (int r = 0; r < kReferences; ++r) {
        const int tf = (f * 7 + r * 13) % folders, tp = (p + r) % kPagesPerFolder;
        page += "<a href=\"../" + regularFolder(tf) + "/page_" + std::to_string(10 + tp) +
                ".html#Part" + std::to_string(r) + "\">Link " + std::to_string(r) + "</a>\n";
        while (page.size() < kPageBytes * (r + 1) / kReferences)
            page += filler;
    }
    return page + "</body></html>\n";
}

inline SiteShape writeRegularSite(const std::string& root, int folders)
{
    SiteShape shape;
    for (int f = 0; f < folders; ++f)
        for (int p = 0; p < 10; ++p) {
            const std::string page = regularPageText(f, p, folders);
            writeSiteFile(root + '/' + regularFolder(f) + '/' + regularPage(p), page);
            shape.bytes += page.size();
            ++shape.pages;
        }
    const std::string css = "body { background: url(Folder_100/Back.GIF) }\n";
    writeSiteFile(root + "/Style.CSS", css);
    writeSiteFile(root + "/Folder_100/Back.GIF", "GIF89a");
    shape.pages += 1;
    shape.bytes += css.size();
    shape.files = shape.pages + 1;
    return shape;
}

// ---- The documentation site ----

namespace docs {

struct Page {
    std::string path;  // relative to the site's folder
    int depth = 0;     // folders above it
};

inline std::string upTo(int depth)
{
    std::string up;
    for (int k = 0; k < depth; ++k)
        up += "../";
    return up;
}

// A link from a page at `depth` to `target`, as a generator writes it: exactly as the
// name is on disk mostly, now and then in another case or root-relative.
inline std::string linkTo(const Page& from, const Page& target, std::mt19937& random)
{
    std::string path = target.path;
    const unsigned roll = random() % 10;
    if (roll == 0)
        for (char& c : path)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (roll == 1)
        return '/' + path;
    return upTo(from.depth) + path;
}

inline std::string codeBlock(int n)
{
    std::string code = "<div class=\"highlight-cpp notranslate\"><div class=\"highlight\"><pre>";
    for (int line = 0; line < n; ++line)
        code += "<span class=\"n\">options</span><span class=\"p\">.</span><span "
                "class=\"n\">setValue</span><span class=\"p\">(</span><span class=\"s\">"
                "&quot;Key" + std::to_string(line) + "&quot;</span><span class=\"p\">,</span> "
                "<span class=\"mi\">" + std::to_string(line * 7) + "</span><span "
                "class=\"p\">);</span>\n";
    return code + "</pre></div></div>\n";
}

inline std::string prose(int k)
{
    return "<p id=\"p" + std::to_string(k) + "\" class=\"body-text\">The option described "
           "here sets how the tool behaves when a value is missing &mdash; see the "
           "<code class=\"docutils literal\"><span class=\"pre\">--strict</span></code> "
           "switch &amp; its notes. It keeps the defaults of earlier versions unless told "
           "otherwise, and reports each change in the log.</p>\n";
}

inline std::string tableRows(int rows)
{
    std::string t = "<table class=\"docutils align-default\"><colgroup><col style=\"width: "
                    "30%\"><col style=\"width: 70%\"></colgroup><tbody>\n";
    for (int r = 0; r < rows; ++r)
        t += "<tr class=\"row-odd\"><td><p><code class=\"xref\">value_" + std::to_string(r) +
             "</code></p></td><td><p>What value " + std::to_string(r) +
             " means &nbsp;in practice.</p></td></tr>\n";
    return t + "</tbody></table>\n";
}

// A page of about `size` bytes with `refs` references, spread over its head, its
// navigation and its body.
inline std::string pageText(const std::vector<Page>& all, std::size_t self, std::size_t size,
                            int refs, std::mt19937& random)
{
    const Page& page = all[self];
    const std::string up = upTo(page.depth);
    std::string t = "<!DOCTYPE html>\n<html lang=\"en\" data-content_root=\"" + up +
                    "\">\n<head>\n<meta charset=\"utf-8\" />\n<meta name=\"viewport\" "
                    "content=\"width=device-width, initial-scale=1.0\" />\n<title>Page " +
                    std::to_string(self) + " &#8212; Manual</title>\n"
                    "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + up +
                    "_Static/Pygments.CSS?v=4f649999\" />\n<link rel=\"stylesheet\" "
                    "type=\"text/css\" href=\"" + up + "_Static/Theme.CSS\" />\n"
                    "<script src=\"" + up + "_Static/Doctools.JS?v=888ff710\"></script>\n"
                    "<script>\nwindow.pageIndex = " + std::to_string(self) +
                    "; if (window.pageIndex < 0 && true) console.log('none');\n</script>\n"
                    "<link rel=\"index\" title=\"Index\" href=\"" + up + "GenIndex.html\" />\n"
                    "</head><body>\n<div class=\"document\"><nav class=\"sidebar\" "
                    "role=\"navigation\" aria-label=\"Main\"><ul class=\"current\">\n";
    int made = 5;
    const int nav = refs / 2;
    for (; made < 5 + nav; ++made) {
        const Page& target = all[(self * 31 + static_cast<std::size_t>(made) * 17 + random() % 7) %
                                 all.size()];
        t += "<li class=\"toctree-l2\"><a class=\"reference internal\" href=\"" +
             linkTo(page, target, random) + "\">Section " + std::to_string(made) +
             "</a></li>\n";
    }
    t += "</ul></nav>\n<div class=\"body\" role=\"main\">\n<h1>Topic " +
         std::to_string(self) + "<a class=\"headerlink\" href=\"#topic\" title=\"Link to "
         "this heading\">&#182;</a></h1>\n";
    const int body = refs - made;
    const std::size_t bodyStart = t.size();
    const std::size_t bodyBytes = size > bodyStart + 200 ? size - bodyStart - 200 : 0;
    for (int r = 0; r < body; ++r) {
        const Page& target = all[random() % all.size()];
        const unsigned kind = random() % 20;
        if (kind == 0)
            t += "<p><img alt=\"Figure\" src=\"" + up + "_Images/Figure_" +
                 std::to_string(random() % 40) + ".PNG\" srcset=\"" + up + "_Images/Figure_" +
                 std::to_string(random() % 40) + "@2x.PNG 2x\" width=\"400\" /></p>\n";
        else if (kind == 1)
            t += "<p>See <a class=\"reference external\" href=\"https://example.org/spec/"
                 "Section" + std::to_string(r) + ".html\">the standard</a>.</p>\n";
        else if (kind == 2)
            t += "<div class=\"admonition note\" style=\"background-image: url('" + up +
                 "_Images/Note.SVG')\"><p>Note.</p></div>\n";
        else if (kind == 3)
            t += "<p><a class=\"reference internal\" href=\"#Anchor" + std::to_string(r) +
                 "\">above</a></p>\n";
        else
            t += "<p>See <a class=\"reference internal\" href=\"" + linkTo(page, target, random) +
                 "#Module-" + std::to_string(r) + "\"><span class=\"std std-ref\">the "
                 "reference</span></a>.</p>\n";
        const std::size_t want =
            bodyStart + bodyBytes * static_cast<std::size_t>(r + 1) / static_cast<std::size_t>(body);
        for (int k = 0; t.size() < want; ++k) {
            const unsigned what = random() % 8;
            t += what == 0 ? codeBlock(6 + static_cast<int>(random() % 10))
                 : what == 1 ? tableRows(4 + static_cast<int>(random() % 8))
                             : prose(k);
        }
    }
    while (t.size() < size)
        t += prose(0);
    return t + "</div></div>\n<footer><a href=\"" + up + "Copyright.html\">Copyright</a></footer>"
               "\n</body>\n</html>\n";
}

}  // namespace docs

// About `pages` pages: nearly all between 4 and 30 KB, every 300th one between 1 and 3 MB
// (an index, a manual on one page) with 1,000 to 3,000 references; folders up to seven
// deep with names in mixed case; a few style sheets, drawings, scripts and many images.
inline SiteShape writeDocsSite(const std::string& root, std::size_t pages)
{
    std::mt19937 random(18);
    SiteShape shape;
    std::vector<docs::Page> all;
    const char* const areas[] = {"Guide", "Reference", "API", "Tutorials", "Release_Notes"};
    for (std::size_t k = 0; all.size() < pages; ++k) {
        docs::Page page;
        const int depth = 1 + static_cast<int>(random() % 7);
        page.path = areas[k % 5];
        for (int d = 1; d < depth; ++d)
            page.path += "/Part_" + std::to_string(d) + "_" + std::to_string((k / 7 + d) % 4);
        page.path += "/Topic_" + std::to_string(k) + (k % 9 == 0 ? ".HTM" : ".html");
        page.depth = depth;
        all.push_back(page);
    }
    all.push_back({"GenIndex.html", 0});
    all.push_back({"Copyright.html", 0});
    for (std::size_t k = 0; k < all.size(); ++k) {
        const bool large = k % 300 == 150 || k == all.size() - 2;
        const std::size_t size = large ? (1 + random() % 3) << 20 : 4000 + random() % 26000;
        const int refs = large ? 1000 + static_cast<int>(random() % 2000)
                               : 50 + static_cast<int>(random() % 51);
        const std::string text = docs::pageText(all, k, size, refs, random);
        writeSiteFile(root + '/' + all[k].path, text);
        shape.bytes += text.size();
        ++shape.pages;
    }
    std::string theme = "@import url(\"Basic.CSS\");\n";
    for (int k = 0; k < 40; ++k)
        theme += ".icon-" + std::to_string(k) + " { background: url(../_Images/Icon_" +
                 std::to_string(k % 40) + ".PNG) no-repeat; margin: 0 4px; }\n";
    theme += "@font-face { font-family: Body; src: url(Fonts/Body.WOFF2) format('woff2'); }\n";
    const std::string basic = "body { font: 14px/1.5 Body, sans-serif; color: #222; }\n";
    const std::string pygments = ".highlight .k { color: #007020; font-weight: bold }\n";
    const std::string svg =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image xlink:href=\"Figure_1.PNG\" "
        "width=\"10\" height=\"10\"/></svg>\n";
    for (const auto& [path, text] :
         std::vector<std::pair<std::string, std::string>>{{"_Static/Theme.CSS", theme},
                                                          {"_Static/Basic.CSS", basic},
                                                          {"_Static/Pygments.CSS", pygments},
                                                          {"_Images/Note.SVG", svg}}) {
        writeSiteFile(root + '/' + path, text);
        shape.bytes += text.size();
        ++shape.pages;
    }
    writeSiteFile(root + "/_Static/Doctools.JS",
                  "var Documentation = { init: function () { this.page = 'Index.html'; } };\n");
    writeSiteFile(root + "/_Static/Fonts/Body.WOFF2", "wOF2");
    std::size_t others = 2;
    for (int k = 0; k < 40; ++k) {
        writeSiteFile(root + "/_Images/Figure_" + std::to_string(k) + ".PNG", "\x89PNG");
        writeSiteFile(root + "/_Images/Figure_" + std::to_string(k) + "@2x.PNG", "\x89PNG");
        writeSiteFile(root + "/_Images/Icon_" + std::to_string(k) + ".PNG", "\x89PNG");
        others += 3;
    }
    shape.files = shape.pages + others;
    return shape;
}

}  // namespace nimbrel::bench
