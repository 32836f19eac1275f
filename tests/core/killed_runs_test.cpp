// Every rename command killed half-way (SIGKILL after N renames: early in the first batch
// of intents, just before, at and just after the end of a batch, and in the middle of the
// second), then undone: the tree is as it was, names, contents, owner, mode and times.
// The kill points follow the batch size itself, so a batch whose intents are not made
// durable before its renames shows here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <ostream>

#include "app/command_line.h"
#include "journal/journal.h"
#include "journal/rename_run.h"
#include "passes_fixture.h"
#include "support/killed_child.h"

namespace nimbrel::test {
namespace {

struct KilledCase {
    const char* title;
    std::size_t files;       // FILE-nnnnn.TXT in Web
    std::size_t folders;     // Web/SUB-nnnnn folders
    std::size_t pages;       // PAGE-nnnnn.HTM in each folder
    std::function<void(PassRig&)> command;
    // Renames after which the command is killed, one kill after another on the same tree,
    // each undone before the next.
    std::vector<std::size_t> killAfter;
};

void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.title; }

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
        rig.createFile("Web/" + numbered("FILE-%05u.TXT", i));
    for (std::size_t f = 0; f < c.folders; ++f) {
        rig.createDir("Web/" + numbered("SUB-%05u", f));
        for (std::size_t i = 0; i < c.pages; ++i)
            rig.createFile("Web/" + numbered("SUB-%05u", f) + "/" + numbered("PAGE-%05u.HTM", i));
    }
    const std::string web = rig.at("Web");
    rig.open(web);
    const auto before = entryStates(web);

    for (const std::size_t killAfter : c.killAfter) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " renames");
        const int status = runKilledAfter(killAfter, true, [&](const auto&) { c.command(rig); });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_NE(entryStates(web), before);

        const auto run = journal::lastRun(web);
        ASSERT_TRUE(run);
        EXPECT_FALSE(run->finished);
        const journal::UndoResult undone = journal::undoRun(*run);
        EXPECT_TRUE(undone.ok()) << testing::PrintToString(undone.problems);
        EXPECT_EQ(undone.renamesReverted, killAfter);
        ASSERT_EQ(entryStates(web), before);
    }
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
    r.select("FILE-00000.TXT");
    r.messages().answers = {kAnswerYes};
    r.passes.ViewFileBtn();
};
// Every file of Web named on one command line.
const auto kCommandLine = [](PassRig& r) {
    std::vector<std::string> names;
    for (const std::string& name : r.names("Web"))
        names.push_back(r.at("Web/") + name);
    ScriptedMessages messages;
    SoundRecorder sound;
    RenameArguments(names, messages, sound);
};

constexpr std::size_t kBatch = journal::RenameRun::kBatch;
// Enough entries for a short second batch, and a kill in its middle. Its intents are too
// few to fill the journal's write buffer: only the batch's own flush puts them on disk
// before its renames, so a kill there shows a batch whose intents were not made durable.
constexpr std::size_t kTwoBatches = kBatch + 20;
constexpr std::size_t kInSecond = kBatch + 10;

// Killed just before, at and just after the end of the first batch, and in the second.
const std::vector<std::size_t> kAroundABoundary = {kBatch - 1, kBatch, kBatch + 1, kInSecond};
// The same after the pass over Web's 10 files that comes before the walk.
const std::vector<std::size_t> kAroundABoundaryAfter10 = {10 + kBatch - 1, 10 + kBatch,
                                                          10 + kBatch + 1, 10 + kInSecond};

INSTANTIATE_TEST_SUITE_P(
    Commands, KilledRun,
    testing::Values(KilledCase{"CurrentFolderPass", 600, 0, 0, kCurrentFolder, {1, 300}},
                    KilledCase{"CurrentFolderPassInBatches", kTwoBatches, 0, 0, kCurrentFolder,
                               kAroundABoundary},
                    KilledCase{"SubfolderPass", 10, 4, 3, kSubfolders, {11, 17}},
                    KilledCase{"SubfolderPassInBatches", 10, 1, kTwoBatches, kSubfolders,
                               kAroundABoundaryAfter10},
                    KilledCase{"FolderNames", 0, 300, 0, kFolderNames, {1}},
                    KilledCase{"FolderNamesInBatches", 0, kTwoBatches, 0, kFolderNames,
                               kAroundABoundary},
                    KilledCase{"SingleFile", 2, 0, 0, kSingleFile, {1}},
                    KilledCase{"CommandLine", 3, 0, 0, kCommandLine, {1, 2}},
                    KilledCase{"CommandLineInBatches", kTwoBatches, 0, 0, kCommandLine,
                               kAroundABoundary}),
    [](const testing::TestParamInfo<KilledCase>& info) { return info.param.title; });

}  // namespace
}  // namespace nimbrel::test
