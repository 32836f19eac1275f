// Every pass on a case-insensitive volume (exFAT through FUSE): a case-only rename has to
// land on disk, where a plain rename would report success and change nothing.
#include <algorithm>
#include <deque>
#include <functional>
#include <ostream>

#include "passes_fixture.h"
#include "support/exfat_volume.h"

namespace nimbrel::test {
namespace {

// One command run on the exFAT volume. `answers` feeds the scripted message boxes in order, and
// `after` must follow the byte order tree() sorts by, upper case before lower: "Sub/",
// "Sub/INNER.TXT", then "index.html".
struct ExfatCase {
    const char* title;
    std::function<void(PassRig&)> command;
    std::deque<int> answers;
    std::vector<std::string> after;  // the tree below the selected folder
};

// Googletest finds this by argument-dependent lookup, so a failing case is reported by its title
// instead of a dump of the struct's bytes.
void PrintTo(const ExfatCase& c, std::ostream* os) { *os << c.title; }

class PassesOnExfat : public testing::TestWithParam<ExfatCase> {};

TEST_P(PassesOnExfat, CaseOnlyRenamesLandOnDisk)
{
    ExfatVolume& volume = ExfatVolume::shared();
    // GTEST_SKIP returns from the test body, so no rig is built on a root that isn't mounted.
    if (!volume.mounted())
        GTEST_SKIP() << "no exFAT volume: " << volume.reason();
    const ExfatCase& c = GetParam();
    PassRig rig(PassRig::ProgramFolder::Apart, volume.root());
    for (const char* f : {"Web/README.TXT", "Web/Index.Html", "Web/Sub/INNER.TXT"})
        rig.createFile(f);
    rig.open(rig.at("Web"));
    rig.messages().answers = c.answers;

    c.command(rig);

    EXPECT_EQ(tree(rig.at("Web")), c.after);
    // The volume finds a file under either spelling, so this proves only that the contents
    // survived; the spelling itself is proved by tree() above, which reads it from the directory.
    for (const char* f : {"README.TXT", "Index.Html"})
        rig.expectKept("Web", f);
    // Only the questions: no failure of any kind.
    EXPECT_EQ(rig.messages().shown.size(), c.answers.size());
}

INSTANTIATE_TEST_SUITE_P(
    Passes, PassesOnExfat,
    testing::Values(
        ExfatCase{"CurrentFolderPass", [](PassRig& r) { r.passes.doit2_Click(); }, {kAnswerYes},
                  {"Sub/", "Sub/INNER.TXT", "index.html", "readme.txt"}},
        ExfatCase{"SingleFileRename",
                  [](PassRig& r) {
                      // ViewFileBtn works on the selected file, so the selection has to come
                      // first.
                      r.select("README.TXT");
                      r.passes.ViewFileBtn();
                  },
                  {kAnswerYes},
                  {"Index.Html", "Sub/", "Sub/INNER.TXT", "readme.txt"}},
        ExfatCase{"SubfolderPass", [](PassRig& r) { r.passes.doall_subs_Click(); }, {kAnswerYes},
                  {"Sub/", "Sub/inner.txt", "index.html", "readme.txt"}},
        ExfatCase{"FolderNames", [](PassRig& r) { r.passes.Lowerfolders(); }, {},
                  {"Index.Html", "README.TXT", "sub/", "sub/INNER.TXT"}},
        ExfatCase{"Label2ThroughFolderNames", [](PassRig& r) { r.passes.Label2_Click(); },
                  {kAnswerYes, kAnswerYes},
                  {"index.html", "readme.txt", "sub/", "sub/inner.txt"}}),
    [](const testing::TestParamInfo<ExfatCase>& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace nimbrel::test
