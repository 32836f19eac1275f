// Every rename command killed half-way (SIGKILL after N renames, in the first batch of
// intents, at its end and in the middle of a later one), then undone: the tree is as it
// was, names, contents, owner, mode and times.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <ostream>

#include "app/command_line.h"
#include "journal/journal.h"
#include "passes_fixture.h"
#include "support/killed_child.h"

namespace nimbrel::test {
namespace {

struct KilledCase {
    const char* title;
    std::size_t files;       // FILE-nnn.TXT in Web, and as many in Web/SUB-n folders
    std::size_t folders;
    std::function<void(PassRig&)> command;
    std::size_t killAfter;   // renames
};

void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.title << c.killAfter; }

std::string numbered(const char* form, std::size_t n)
{
    char name[32];
    std::snprintf(name, sizeof name, form, static_cast<unsigned>(n));
    return name;
}

class KilledRun : public testing::TestWithParam<KilledCase> {};

TEST_P(KilledRun, UndoGivesEverythingBack)
{
    const KilledCase& c = GetParam();
    PassRig rig;
    for (std::size_t i = 0; i < c.files; ++i)
        rig.createFile("Web/" + numbered("FILE-%03u.TXT", i));
    for (std::size_t f = 0; f < c.folders; ++f)
        for (std::size_t i = 0; i < 3; ++i)
            rig.createFile("Web/" + numbered("SUB-%03u", f) + "/" + numbered("PAGE-%u.HTM", i));
    const std::string web = rig.at("Web");
    rig.open(web);
    const auto before = entryStates(web);

    const int status = runKilledAfter(c.killAfter, true, [&](const auto&) { c.command(rig); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_NE(entryStates(web), before);

    const auto run = journal::lastRun(web);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->finished);
    const journal::UndoResult undone = journal::undoRun(*run);
    EXPECT_TRUE(undone.ok()) << testing::PrintToString(undone.problems);
    EXPECT_EQ(undone.renamesReverted, c.killAfter);
    EXPECT_EQ(entryStates(web), before);
}

const auto kCurrentFolder = [](PassRig& r) {
    r.messages().answers = {kAnswerYes};
    r.passes.doit2_Click();
};
const auto kSubfolders = [](PassRig& r) {
    r.messages().answers = {kAnswerYes};
    r.passes.doall_subs_Click();
};
const auto kFolderNames = [](PassRig& r) { r.passes.Lowerfolders(); };
const auto kSingleFile = [](PassRig& r) {
    r.select("FILE-000.TXT");
    r.messages().answers = {kAnswerYes};
    r.passes.ViewFileBtn();
};
const auto kCommandLine = [](PassRig& r) {
    std::vector<std::string> names;
    for (const char* name : {"FILE-000.TXT", "FILE-001.TXT", "FILE-002.TXT"})
        names.push_back(r.at("Web/") + name);
    ScriptedMessages messages;
    SoundRecorder sound;
    RenameArguments(names, messages, sound);
};

INSTANTIATE_TEST_SUITE_P(
    Commands, KilledRun,
    testing::Values(KilledCase{"CurrentFolderPass", 600, 0, kCurrentFolder, 1},
                    KilledCase{"CurrentFolderPass", 600, 0, kCurrentFolder, 100},
                    KilledCase{"CurrentFolderPass", 600, 0, kCurrentFolder, 256},
                    KilledCase{"CurrentFolderPass", 600, 0, kCurrentFolder, 300},
                    KilledCase{"SubfolderPass", 10, 4, kSubfolders, 11},
                    KilledCase{"SubfolderPass", 10, 4, kSubfolders, 17},
                    KilledCase{"FolderNames", 0, 300, kFolderNames, 1},
                    KilledCase{"FolderNames", 0, 300, kFolderNames, 260},
                    KilledCase{"SingleFile", 2, 0, kSingleFile, 1},
                    KilledCase{"CommandLine", 3, 0, kCommandLine, 1},
                    KilledCase{"CommandLine", 3, 0, kCommandLine, 2}),
    [](const testing::TestParamInfo<KilledCase>& info) {
        return std::string(info.param.title) + "After" + std::to_string(info.param.killAfter);
    });

}  // namespace
}  // namespace nimbrel::test
