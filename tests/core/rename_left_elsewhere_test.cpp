// A case-only rename on a volume that keeps the old spelling (vfat, casefolded ext4) goes
// through a temporary name. When another program takes the name while the entry sits
// there, the entry stays under the temporary name: every command that renames says where
// it is, so that no file drops out of sight. On the exFAT volume, with the kernel's no-op
// of vfat played through the rename routine's calls table.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "passes_fixture.h"
#include "platform/rename_calls.h"
#include "support/exfat_volume.h"

namespace nimbrel::test {
namespace {

// The other program: once the first entry has moved to one of our temporary names, it
// makes a file under the old name `takes` in that folder.
struct OtherProgram {
    std::string takes;
    bool done = false;
};
OtherProgram* other = nullptr;

const RenameCalls& real() { return systemRenameCalls(); }

void afterMove(int result, int toDir, const char* toName)
{
    if (result != 0 || !other || other->done || std::strncmp(toName, ".nimbrel-", 9) != 0)
        return;
    other->done = true;
    const int fd = ::openat(toDir, other->takes.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            0644);
    if (fd >= 0) {
        const bool written = ::write(fd, "theirs", 6) == 6;
        ::close(fd);
        EXPECT_TRUE(written);
    }
}

const RenameCalls kRacedCalls{
    [](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
        const int result = real().renameat2(fromDir, from, toDir, to, flags);
        afterMove(result, toDir, to);
        return result;
    },
    [](int fromDir, const char* from, int toDir, const char* to) {
        // As vfat does: a rename between two spellings of one name changes nothing.
        if (std::strcmp(from, to) != 0 && ::strcasecmp(from, to) == 0)
            return 0;
        const int result = real().renameat(fromDir, from, toDir, to);
        afterMove(result, toDir, to);
        return result;
    },
    [](int fromDir, const char* from, int toDir, const char* to) {
        return real().linkat(fromDir, from, toDir, to);
    },
    [](int dir, const char* name, int flags) { return real().unlinkat(dir, name, flags); },
    [](int dir, const char* name, mode_t mode) { return real().mkdirat(dir, name, mode); },
    [](int dir, const char* name, int flags, mode_t mode) {
        return real().openat(dir, name, flags, mode);
    },
    [](int dir, const char* name, struct stat* st, int flags) {
        return real().fstatat(dir, name, st, flags);
    },
    [](int dir, std::vector<std::string>* names) { return real().listNames(dir, names); },
};

struct RaceCase {
    const char* title;
    const char* entry;  // in Web: a file, or a folder when it ends with '/'
    std::function<void(PassRig&)> command;
    std::deque<int> answers;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.title; }

class RenameLeftElsewhere : public testing::TestWithParam<RaceCase> {};

TEST_P(RenameLeftElsewhere, TheMessageNamesWhereTheEntryIs)
{
    ExfatVolume& volume = ExfatVolume::shared();
    if (!volume.mounted())
        GTEST_SKIP() << "no exFAT volume: " << volume.reason();
    const RaceCase& c = GetParam();
    PassRig rig(PassRig::ProgramFolder::Apart, volume.root());
    std::string name = c.entry;
    const bool folder = name.back() == '/';
    if (folder) {
        name.pop_back();
        rig.createFile("Web/" + name + "/inner.txt", "ours");
    } else {
        rig.createFile("Web/" + name, "ours");
    }
    rig.open(rig.at("Web"));
    rig.messages().answers = c.answers;

    OtherProgram program{name};
    other = &program;
    setRenameCalls(&kRacedCalls);
    c.command(rig);
    setRenameCalls(nullptr);
    other = nullptr;
    ASSERT_TRUE(program.done) << "the rename did not pass through a temporary name";

    // The other program's file keeps the name; ours is under the temporary name, which a
    // message names.
    EXPECT_EQ(rig.read("Web/" + name), "theirs");
    std::string temporary;
    for (const std::string& entry : rig.names("Web"))
        if (entry.rfind(".nimbrel-", 0) == 0)
            temporary = entry;
    ASSERT_FALSE(temporary.empty()) << testing::PrintToString(rig.names("Web"));
    EXPECT_EQ(rig.read("Web/" + temporary + (folder ? "/inner.txt" : "")), "ours");
    bool named = false;
    for (const std::string& text : rig.messageTexts())
        named = named || text.find(temporary) != std::string::npos;
    EXPECT_TRUE(named) << temporary << " is in no message: "
                       << testing::PrintToString(rig.messageTexts());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RenameLeftElsewhere,
    testing::Values(
        RaceCase{"CommandLine", "README.TXT",
                 [](PassRig& r) {
                     SoundRecorder sound;
                     EXPECT_EQ(RenameArguments({r.at("Web/README.TXT")}, r.messages(), sound), 1);
                 },
                 {}},
        RaceCase{"CurrentFolderPass", "README.TXT", [](PassRig& r) { r.passes.doit2_Click(); },
                 {kAnswerYes}},
        RaceCase{"SubfolderPass", "README.TXT", [](PassRig& r) { r.passes.doall_subs_Click(); },
                 {kAnswerYes}},
        RaceCase{"FolderNames", "Images/", [](PassRig& r) { r.passes.Lowerfolders(); }, {}},
        RaceCase{"SingleFile", "README.TXT",
                 [](PassRig& r) {
                     r.select("README.TXT");
                     r.passes.ViewFileBtn();
                 },
                 {kAnswerYes}}),
    [](const testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace nimbrel::test
