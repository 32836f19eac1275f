// Every rename command records its renames in the journal, so that undo gives the names
// back; a journal that cannot be written changes nothing about the command.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>

#include "app/command_line.h"
#include "journal/folder_lock.h"
#include "journal/journal.h"
#include "passes_fixture.h"
#include "support/exfat_volume.h"

extern char** environ;

namespace nimbrel::test {
namespace {

// Runs the built program in `folder` with one argument; its exit status.
int runProgram(const std::string& folder, const std::string& argument)
{
    const char* bin = std::getenv("NIMBREL_BIN");
    if (!bin)
        return -1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg = argument;
    char* argv[] = {const_cast<char*>(bin), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string saved = workingFolder();
    if (chdir(folder.c_str()) != 0)
        return -1;
    pid_t pid;
    const int spawned = posix_spawn(&pid, bin, &actions, nullptr, argv, envp.data());
    if (chdir(saved.c_str()) != 0) {
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The journal's state folder for one test.
class StateHomeAt {
public:
    explicit StateHomeAt(const std::string& path)
    {
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            saved_ = old;
        setenv("XDG_STATE_HOME", path.c_str(), 1);
    }
    ~StateHomeAt()
    {
        if (saved_)
            setenv("XDG_STATE_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }

private:
    std::optional<std::string> saved_;
};

struct CommandCase {
    const char* title;
    std::function<void(PassRig&)> command;
    std::deque<int> answers;
    std::string words;               // the run's command
    std::size_t renames;             // names changed, each recorded once
    std::vector<std::string> after;  // the tree below the selected folder
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.title; }

const std::vector<std::string> kBefore = {"Index.Html", "README.TXT", "Sub/", "Sub/INNER.TXT",
                                          "Sub/low.txt", "low.txt"};

class CommandsRecord : public testing::TestWithParam<std::tuple<CommandCase, bool>> {};

TEST_P(CommandsRecord, UndoGivesTheNamesBack)
{
    const auto& [c, onExfat] = GetParam();
    std::string parent;
    if (onExfat) {
        ExfatVolume& volume = ExfatVolume::shared();
        if (!volume.mounted())
            GTEST_SKIP() << "no exFAT volume: " << volume.reason();
        parent = volume.root();
    }
    PassRig rig(PassRig::ProgramFolder::Apart, parent);
    TempDir state;
    const StateHomeAt stateHome(state.path());
    for (const std::string& f : kBefore)
        if (f.back() != '/')
            rig.createFile("Web/" + f);
    const std::string web = rig.at("Web");
    rig.open(web);
    rig.messages().answers = c.answers;

    c.command(rig);
    ASSERT_EQ(tree(web), c.after);

    const auto run = journal::lastRun(web);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->command, c.words);
    EXPECT_TRUE(run->recorded);
    EXPECT_TRUE(run->finished);
    EXPECT_EQ(run->renames, c.renames);
    const journal::UndoResult undone = journal::undoRun(*run);
    EXPECT_TRUE(undone.ok()) << testing::PrintToString(undone.problems);
    EXPECT_EQ(undone.renamesReverted, run->renames);
    EXPECT_EQ(tree(web), kBefore);
    EXPECT_FALSE(journal::lastRun(web));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandsRecord,
    testing::Combine(
        testing::Values(
            CommandCase{"CurrentFolderPass", [](PassRig& r) { r.passes.doit2_Click(); },
                        {kAnswerYes}, "Change ALL To Lower case", 2,
                        {"Sub/", "Sub/INNER.TXT", "Sub/low.txt", "index.html", "low.txt",
                         "readme.txt"}},
            CommandCase{"SidePass", [](PassRig& r) { r.passes.Label1_Click(); }, {kAnswerYes},
                        "Change Files To Lower case", 2,
                        {"Sub/", "Sub/INNER.TXT", "Sub/low.txt", "index.html", "low.txt",
                         "readme.txt"}},
            CommandCase{"SkipMixed", [](PassRig& r) { r.passes.skip_mixed_Click(); },
                        {kAnswerYes}, "Do all UPPER Case, skip miXed CaSe", 1,
                        {"Index.Html", "Sub/", "Sub/INNER.TXT", "Sub/low.txt", "low.txt",
                         "readme.txt"}},
            CommandCase{"SubfolderPass", [](PassRig& r) { r.passes.doall_subs_Click(); },
                        {kAnswerYes},
                        "Change ALL Files in current PLUS all files in Subdirectories to Lower "
                        "Case",
                        3,
                        {"Sub/", "Sub/inner.txt", "Sub/low.txt", "index.html", "low.txt",
                         "readme.txt"}},
            CommandCase{"SideSubfoldersAndFolderNames", [](PassRig& r) { r.passes.Label2_Click(); },
                        {kAnswerYes, kAnswerYes}, "Change ALL Files in ALL Subdirectories To Lower",
                        4,
                        {"index.html", "low.txt", "readme.txt", "sub/", "sub/inner.txt",
                         "sub/low.txt"}},
            CommandCase{"FolderNames", [](PassRig& r) { r.passes.Lowerfolders(); }, {},
                        "Lower Folders Names", 1,
                        {"Index.Html", "README.TXT", "low.txt", "sub/", "sub/INNER.TXT",
                         "sub/low.txt"}},
            CommandCase{"SingleFile",
                        [](PassRig& r) {
                            r.select("README.TXT");
                            r.passes.ViewFileBtn();
                        },
                        {kAnswerYes}, "Change One File To Lower case", 1,
                        {"Index.Html", "Sub/", "Sub/INNER.TXT", "Sub/low.txt", "low.txt",
                         "readme.txt"}},
            CommandCase{"CommandLine",
                        [](PassRig& r) {
                            if (!std::getenv("NIMBREL_BIN"))
                                GTEST_SKIP() << "NIMBREL_BIN is not set";
                            EXPECT_EQ(runProgram(r.at("Web"), "README.TXT"), 0);
                        },
                        {}, "Change One File To Lower case (command line)", 1,
                        {"Index.Html", "Sub/", "Sub/INNER.TXT", "Sub/low.txt", "low.txt",
                         "readme.txt"}}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<CommandCase, bool>>& info) {
        return std::string(std::get<0>(info.param).title)
               + (std::get<1>(info.param) ? "OnExfat" : "");
    });

// Whichever command renamed it, an entry replaced by another one between the run and the
// undo (an editor that saves through a new file, a folder made again) is not the entry
// that was renamed: undo leaves it alone and names it, and gives back the rest.
struct ReplacedCase {
    const char* title;
    std::function<void(PassRig&)> command;
    std::deque<int> answers;
    const char* replaced;  // the new name of a renamed entry, replaced after the run
    std::vector<std::string> after;  // the tree once undone
};

void PrintTo(const ReplacedCase& c, std::ostream* os) { *os << c.title; }

class ReplacedSinceTheRun : public testing::TestWithParam<ReplacedCase> {};

TEST_P(ReplacedSinceTheRun, IsLeftAloneAndNamed)
{
    const ReplacedCase& c = GetParam();
    PassRig rig;
    rig.createFile("Web/README.TXT", "ours");
    rig.createFile("Web/Other.TXT");
    rig.createFile("Web/DOCS/Guide.TXT");
    const std::string web = rig.at("Web");
    rig.open(web);
    rig.messages().answers = c.answers;
    c.command(rig);

    const std::string replaced = web + "/" + c.replaced;
    struct stat st {};
    ASSERT_EQ(::lstat(replaced.c_str(), &st), 0) << replaced;
    // The new entry is made before the old one goes, so it cannot get the old inode number.
    const std::string made = S_ISDIR(st.st_mode) ? rig.createDir("Web/made")
                                                 : rig.createFile("Web/made", "theirs");
    if (S_ISDIR(st.st_mode)) {
        ASSERT_EQ(::rename(replaced.c_str(), rig.at("Web/away").c_str()), 0);
    }
    ASSERT_EQ(::rename(made.c_str(), replaced.c_str()), 0);

    const auto run = journal::lastRun(web);
    ASSERT_TRUE(run);
    const journal::UndoResult undone = journal::undoRun(*run);
    ASSERT_EQ(undone.problems.size(), 1u) << testing::PrintToString(undone.problems);
    EXPECT_EQ(undone.problems[0],
              replaced + " is not the entry that was renamed; it was left as it is");
    EXPECT_EQ(tree(web), c.after);
    if (!S_ISDIR(st.st_mode)) {
        EXPECT_EQ(rig.tmp.read("Drive/Web/" + std::string(c.replaced)), "theirs");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReplacedSinceTheRun,
    testing::Values(
        ReplacedCase{"CurrentFolderPass", [](PassRig& r) { r.passes.doit2_Click(); },
                     {kAnswerYes}, "readme.txt",
                     {"DOCS/", "DOCS/Guide.TXT", "Other.TXT", "readme.txt"}},
        ReplacedCase{"SubfolderPass", [](PassRig& r) { r.passes.doall_subs_Click(); },
                     {kAnswerYes}, "DOCS/guide.txt",
                     {"DOCS/", "DOCS/guide.txt", "Other.TXT", "README.TXT"}},
        ReplacedCase{"FolderNames", [](PassRig& r) { r.passes.Lowerfolders(); }, {}, "docs",
                     {"Other.TXT", "README.TXT", "away/", "away/Guide.TXT", "docs/"}},
        ReplacedCase{"SingleFile",
                     [](PassRig& r) {
                         r.select("README.TXT");
                         r.passes.ViewFileBtn();
                     },
                     {kAnswerYes}, "readme.txt",
                     {"DOCS/", "DOCS/Guide.TXT", "Other.TXT", "readme.txt"}},
        ReplacedCase{"CommandLine",
                     [](PassRig& r) {
                         ScriptedMessages messages;
                         SoundRecorder sound;
                         EXPECT_EQ(RenameArguments({r.at("Web/README.TXT"), r.at("Web/Other.TXT")},
                                                   messages, sound),
                                   0);
                     },
                     {}, "readme.txt",
                     {"DOCS/", "DOCS/Guide.TXT", "Other.TXT", "readme.txt"}}),
    [](const testing::TestParamInfo<ReplacedCase>& info) { return info.param.title; });

TEST(CommandsRecord, ACommandThatRenamesNothingLeavesNoRun)
{
    PassRig rig;
    TempDir state;
    const StateHomeAt stateHome(state.path());
    rig.createFile("Web/README.TXT");
    rig.open(rig.at("Web"));
    rig.messages().answers = {kAnswerNo};
    rig.passes.doit2_Click();
    EXPECT_EQ(rig.names("Web"), std::vector<std::string>{"README.TXT"});
    EXPECT_FALSE(journal::lastRun(rig.at("Web")));
}

TEST(CommandsRecord, AJournalThatCannotBeWrittenNeverStopsAPass)
{
    PassRig rig;
    TempDir blocked;
    const StateHomeAt stateHome(blocked.createFile("file") + "/state");
    rig.createFile("Web/README.TXT");
    rig.createFile("Web/Index.Html");
    rig.open(rig.at("Web"));
    rig.messages().answers = {kAnswerYes};

    rig.passes.doit2_Click();

    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{"index.html", "readme.txt"}));
    EXPECT_EQ(rig.messages().shown.size(), 1u);  // the question only
    const auto run = journal::lastRun(rig.at("Web"));
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->recorded);
    EXPECT_EQ(run->command, "Change ALL To Lower case");
    EXPECT_FALSE(run->problem.empty());
    const journal::UndoResult undone = journal::undoRun(*run);
    EXPECT_FALSE(undone.ok());
    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{"index.html", "readme.txt"}));
}

// A pass on a folder a site run is changing (here held by the test) is refused at once:
// its message names the folder and the run, and nothing is renamed.
TEST(CommandsRecord, APassBesideARunOnTheFolderIsRefused)
{
    PassRig rig;
    TempDir state;
    const StateHomeAt stateHome(state.path());
    rig.createFile("Web/README.TXT");
    rig.createFile("Web/Sub/INNER.TXT");
    const std::string web = rig.at("Web");
    const journal::FolderLock siteRun(web, "Make Site Case Safe");
    ASSERT_FALSE(siteRun.refused());
    const std::vector<std::function<void()>> commands = {
        [&] { rig.passes.doit2_Click(); },
        [&] { rig.passes.doall_subs_Click(); },
        [&] { rig.passes.Lowerfolders(); },
        [&] {
            rig.select("README.TXT");
            rig.passes.ViewFileBtn();
        },
    };
    for (const auto& command : commands) {
        rig.open(web);
        rig.messages().answers = {kAnswerYes};
        rig.messages().shown.clear();
        command();
        ASSERT_FALSE(rig.messages().shown.empty());
        const std::string& refusal = rig.messages().shown.back().text;
        EXPECT_NE(refusal.find(web + " is busy"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("\"Make Site Case Safe\""), std::string::npos) << refusal;
        EXPECT_EQ(tree(web), (std::vector<std::string>{"README.TXT", "Sub/", "Sub/INNER.TXT"}));
    }
    EXPECT_FALSE(journal::lastRun(web));
}

}  // namespace
}  // namespace nimbrel::test
