#include <gtest/gtest.h>

#include "site/scan.h"

using nimbrel::site::FileKind;
using nimbrel::site::kindOfName;

TEST(SiteFileKind, ByExtensionInAnyCase)
{
    const struct {
        const char* name;
        FileKind kind;
    } cases[] = {
        {"index.html", FileKind::Html}, {"INDEX.HTM", FileKind::Html},
        {"a.XHTML", FileKind::Html},    {"b.shtml", FileKind::Html},
        {"Site.CSS", FileKind::Css},    {"logo.Svg", FileKind::Svg},
        {"app.JS", FileKind::Script},   {"m.mjs", FileKind::Script},
        {"README", FileKind::Other},    {"photo.gif", FileKind::Other},
        {".html", FileKind::Html},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOfName(c.name), c.kind) << c.name;
}
