#include <gtest/gtest.h>

#include "site/scan.h"

#include <string>

using namespace nimbrel::site;

TEST(SiteScanCharset, HowAPageIsRead)
{
    const struct {
        const char* what;
        FileKind kind;
        std::string page;
        const char* charset;  // a declared label as browsers read it: lower-cased
        std::string url;  // of the page's one reference
    } cases[] = {
        {"plain UTF-8", FileKind::Html, "<a href=\"Caf\xC3\xA9.html\">", "UTF-8",
         "Caf\xC3\xA9.html"},
        {"not valid UTF-8: windows-1252", FileKind::Html, "<a href=\"Caf\xE9\x80.html\">",
         "windows-1252", "Caf\xC3\xA9\xE2\x82\xAC.html"},
        {"a byte-order mark", FileKind::Html, "\xEF\xBB\xBF<a href=\"\xC3\x89.html\">", "UTF-8",
         "\xC3\x89.html"},
        {"meta charset", FileKind::Html,
         "<html><head><meta charset=\"ISO-8859-2\"><a href=\"\xA9.html\">", "iso-8859-2",
         "\xC5\xA0.html"},
        {"meta http-equiv content-type", FileKind::Html,
         "<!-- x --><meta http-equiv=\"Content-Type\" content=\"text/html; charset=latin1\">"
         "<a href=\"\xC9.html\">",
         "windows-1252", "\xC3\x89.html"},
        {"a charset in content without http-equiv does not count", FileKind::Html,
         "<meta content=\"text/html; charset=iso-8859-2\"><a href=\"\xC3\x89.html\">", "UTF-8",
         "\xC3\x89.html"},
        {"meta charset past the first 1024 bytes does not count", FileKind::Html,
         std::string(1100, ' ') + "<meta charset=\"iso-8859-2\"><a href=\"\xC3\x89.html\">",
         "UTF-8", "\xC3\x89.html"},
        {"a declared UTF-16 inside the page means UTF-8", FileKind::Html,
         "<meta charset=utf-16><a href=\"\xC3\x89.html\">", "UTF-8", "\xC3\x89.html"},
        {"an unknown label is ignored", FileKind::Html,
         "<meta charset=\"klingon\"><a href=\"\xC9.html\">", "windows-1252", "\xC3\x89.html"},
        {"a multi-byte encoding", FileKind::Html,
         "<meta charset=\"Shift_JIS\"><a href=\"\x95\x5C.html\">", "shift_jis",
         "\xE8\xA1\xA8.html"},
        {"SVG's XML declaration", FileKind::Svg,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><svg><image href=\"\xC9.png\"/></svg>",
         "windows-1252", "\xC3\x89.png"},
        {"a multi-byte encoding's backslash byte in CSS", FileKind::Css,
         "@charset \"Shift_JIS\";\na{b:url(\x95\x5C.png)}", "shift_jis", "\xE8\xA1\xA8.png"},
    };
    for (const auto& c : cases) {
        const PageScan scan = scanPage(c.kind, c.page);
        EXPECT_TRUE(scan.ok) << c.what;
        EXPECT_EQ(scan.charset, c.charset) << c.what;
        ASSERT_EQ(scan.references.size(), 1u) << c.what;
        EXPECT_EQ(scan.references[0].url, c.url) << c.what;
    }
}

TEST(SiteScanCharset, Utf16PageIsReportedNotRead)
{
    const PageScan scan = scanPage(FileKind::Html, std::string("\xFF\xFE<\0a\0", 6));
    EXPECT_FALSE(scan.ok);
    EXPECT_FALSE(scan.problem.empty());
    EXPECT_TRUE(scan.references.empty());
}
