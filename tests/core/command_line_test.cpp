// The built program in command-line mode, run as a process in a temporary folder, with no
// display: messages go to the terminal and the exit status tells what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/killed_child.h"
#include "support/temp_dir.h"

extern char** environ;

namespace nimbrel::test {
namespace {

struct ProgramRun {
    int status = -1;  // -2: still running after the deadline (a box nobody can answer)
    std::string out;
};

// Runs the program with `args` in `folder` (or in the open folder `folderFd`, when it is
// given), without a display unless `env` names one ("NAME=value" entries added to the
// environment). A program still running after 60 s is ended and reported as hung.
// `program` stands in for the built program when given.
ProgramRun runProgram(const std::string& folder, const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv = {},
                      const char* program = nullptr, int folderFd = -1)
{
    const char* bin = program ? program : std::getenv("NIMBREL_BIN");
    if (!bin)
        throw std::runtime_error("NIMBREL_BIN is not set");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, argv{const_cast<char*>(bin)};
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipefd[2];
    if (pipe(pipefd) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string here = folder;
    // ProgramRun in `folder`: the child inherits the working folder.
    char saved[4096];
    if (!getcwd(saved, sizeof saved) ||
        (folderFd >= 0 ? fchdir(folderFd) : chdir(here.c_str())) != 0)
        throw std::runtime_error("chdir");
    pid_t pid;
    const int spawned = posix_spawn(&pid, bin, &actions, nullptr, argv.data(), envp.data());
    if (chdir(saved) != 0) {
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    ProgramRun run;
    if (spawned != 0) {
        close(pipefd[0]);
        throw std::runtime_error("spawn failed");
    }
    std::array<char, 4096> buffer;
    bool hung = false;
    for (;;) {
        pollfd ready{pipefd[0], POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0) {
            hung = true;
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(pipefd[0], buffer.data(), buffer.size());
        if (n <= 0)
            break;
        run.out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = hung ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string kUsage =
    "You can specify one file at a time at the DOS prompt to be changed to lower case.  As a "
    "command switch you would: Type: 'nimbrel.exe MYFILE.EXT'  The output would be, "
    "'myfile.ext'  Type in 'DIR' at the DOS prompt to see the changes.";

TEST(CommandLine, RenamesTheNamedFileInTheStartFolder)
{
    TempDir dir;
    dir.createFile("README.TXT", "text");
    const ProgramRun run = runProgram(dir.path(), {"README.TXT"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"readme.txt"});
    EXPECT_EQ(dir.read("readme.txt"), "text");
}

TEST(CommandLine, AlreadyLowerCaseIsDone)
{
    TempDir dir;
    dir.createFile("readme.txt", "text");
    const ProgramRun run = runProgram(dir.path(), {"readme.txt"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"readme.txt"});
}

TEST(CommandLine, LowersOnlyTheFilesOwnName)
{
    TempDir dir;
    dir.createFile("Docs/REPORT.DOC", "report");
    dir.createDir("docs");
    const ProgramRun run = runProgram(dir.path(), {"Docs/REPORT.DOC"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.names("Docs"), std::vector<std::string>{"report.doc"});
    EXPECT_TRUE(dir.names("docs").empty());
}

// A folder named as a shell completes it, with a trailing separator: its own name is
// lowered, the separator kept.
TEST(CommandLine, AFolderNamedWithATrailingSeparator)
{
    TempDir dir;
    dir.createFile("Site/IMAGES/LOGO.PNG", "png");
    const ProgramRun run = runProgram(dir.path(), {"Site/IMAGES/"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.names("Site"), std::vector<std::string>{"images"});
    EXPECT_EQ(dir.read("Site/images/LOGO.PNG"), "png");
}

// A display nobody can see or reach leaves the program in terminal mode: it neither
// waits on a box nobody can answer nor aborts before the rename.
TEST(CommandLine, UnseenOrUnreachableDisplayWorksAsTheTerminal)
{
    const std::vector<std::vector<std::string>> environments = {
        {"QT_QPA_PLATFORM=offscreen"},
        {"DISPLAY=:4711"},  // no X server listens there
    };
    for (const auto& env : environments) {
        TempDir dir;
        dir.createFile("README.TXT", "text");
        const ProgramRun usage = runProgram(dir.path(), {"/?"}, env);
        EXPECT_EQ(usage.status, 0) << env[0] << ": " << usage.out;
        EXPECT_NE(usage.out.find(kUsage), std::string::npos) << env[0];
        const ProgramRun renamed = runProgram(dir.path(), {"README.TXT"}, env);
        EXPECT_EQ(renamed.status, 0) << env[0] << ": " << renamed.out;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"readme.txt"}) << env[0];
        const ProgramRun missing = runProgram(dir.path(), {"MISSING.TXT"}, env);
        EXPECT_EQ(missing.status, 1) << env[0] << ": " << missing.out;
        EXPECT_NE(missing.out.find("Error 2:"), std::string::npos) << env[0];
    }
}

// A program folder that lost its window program: names given are still renamed on the
// terminal, also with a display; the window alone cannot open, and says why.
TEST(CommandLine, WithoutTheWindowProgramNamesAreStillRenamed)
{
    const char* bin = std::getenv("NIMBREL_BIN");
    ASSERT_NE(bin, nullptr);
    TempDir programFolder;
    const std::string alone = programFolder.path("nimbrel");
    {
        std::ifstream in(bin, std::ios::binary);
        std::ofstream out(alone, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(::chmod(alone.c_str(), 0755), 0);
    TempDir dir;
    dir.createFile("README.TXT", "text");
    const ProgramRun renamed =
        runProgram(dir.path(), {"README.TXT"}, {"DISPLAY=:4711"}, alone.c_str());
    EXPECT_EQ(renamed.status, 0) << renamed.out;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"readme.txt"});
    const ProgramRun window = runProgram(dir.path(), {}, {"DISPLAY=:4711"}, alone.c_str());
    EXPECT_EQ(window.status, 2) << window.out;
    EXPECT_NE(window.out.find("nimbrel-window could not be started"), std::string::npos)
        << window.out;
}

// Renaming from a terminal starts light: the dynamic loader, asked to say what it loads,
// names no window, graphics, font or sound library, also on a display nobody sees.
TEST(CommandLine, ATerminalRenameLoadsNoWindowGraphicsFontOrSoundLibrary)
{
    const char* const heavy[] = {"libQt6", "libGL", "libEGL", "libX11", "libxcb", "libwayland",
                                 "libfontconfig", "libfreetype", "libharfbuzz", "libpulse",
                                 "libsndfile", "libasound"};
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"LD_DEBUG=libs"},
          std::vector<std::string>{"LD_DEBUG=libs", "QT_QPA_PLATFORM=offscreen"}}) {
        TempDir dir;
        dir.createFile("README.TXT", "text");
        const ProgramRun run = runProgram(dir.path(), {"README.TXT"}, env);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"readme.txt"});
        ASSERT_NE(run.out.find("calling init"), std::string::npos) << "no loader report";
        for (const char* library : heavy)
            EXPECT_EQ(run.out.find(library), std::string::npos) << library << " loaded";
    }
}

TEST(CommandLine, UsageForTheTwoQuestionMarks)
{
    for (const std::string arg : {"/?", " ?"}) {
        TempDir dir;
        dir.createFile("KEEP.TXT");
        const ProgramRun run = runProgram(dir.path(), {arg});
        EXPECT_EQ(run.status, 0) << arg;
        EXPECT_NE(run.out.find(kUsage), std::string::npos) << run.out;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"KEEP.TXT"});
    }
}

// Each failure names its number and the system's description, exits non-zero and
// changes no file.
TEST(CommandLine, FailuresChangeNothing)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> args;
        const char* number;
    } cases[] = {
        {"missing file", {"OTHER.TXT"}, {"MISSING.TXT"}, "Error 2:"},
        {"two missing files", {"OTHER.TXT"}, {"A.TXT", "B.TXT"}, "Error 2:"},
        {"usage with a trailing blank", {}, {"/? "}, "Error 2:"},
        {"lower-case namesake", {"README.TXT", "readme.txt"}, {"README.TXT"}, "Error 17:"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& f : c.files)
            dir.createFile(f, "contents of " + f);
        const ProgramRun run = runProgram(dir.path(), c.args);
        EXPECT_NE(run.status, 0) << c.what;
        EXPECT_NE(run.out.find(c.number), std::string::npos) << c.what << ": " << run.out;
        auto expected = c.files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.names(), expected) << c.what;
        for (const auto& f : c.files)
            EXPECT_EQ(dir.read(f), "contents of " + f) << c.what;
    }
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Several files at once: each is renamed, each failure has its own message and the later
// files are still renamed; arguments that joined by blanks name an entry are that one name.
TEST(CommandLine, SeveralFiles)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> after;
        std::size_t failures;
    } cases[] = {
        {"each renamed", {"A.TXT", "Docs/B.TXT"}, {"A.TXT", "Docs/B.TXT"}, 0,
         {"Docs", "a.txt"}, 0},
        {"a failure between two renames", {"A.TXT", "C.TXT"}, {"A.TXT", "MISSING.TXT", "C.TXT"},
         1, {"a.txt", "c.txt"}, 1},
        {"one message for each failure", {"README.TXT", "readme.txt", "B.TXT"},
         {"README.TXT", "NONE.TXT", "B.TXT"}, 1, {"README.TXT", "b.txt", "readme.txt"}, 2},
        {"joined by a blank they name a file", {"MY FILE.TXT", "MY", "FILE.TXT"},
         {"MY", "FILE.TXT"}, 0, {"FILE.TXT", "MY", "my file.txt"}, 0},
        {"after the end of the options", {"--A.TXT", "B.TXT"}, {"--", "--A.TXT", "B.TXT"}, 0,
         {"--a.txt", "b.txt"}, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& f : c.files)
            dir.createFile(f, "contents of " + f);
        const ProgramRun run = runProgram(dir.path(), c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.out;
        EXPECT_EQ(dir.names(), c.after) << c.what;
        EXPECT_EQ(count(run.out, "Error "), c.failures) << c.what << ": " << run.out;
    }
    TempDir dir;
    dir.createFile("README.TXT", "one");
    dir.createFile("readme.txt", "two");
    dir.createFile("Docs/B.TXT", "three");
    const ProgramRun run = runProgram(dir.path(), {"README.TXT", "NONE.TXT", "Docs/B.TXT"});
    EXPECT_NE(run.out.find("Error 17:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("NONE.TXT -> none.txt"), std::string::npos) << run.out;
    EXPECT_EQ(dir.read("README.TXT"), "one");
    EXPECT_EQ(dir.read("readme.txt"), "two");
    EXPECT_EQ(dir.read("Docs/b.txt"), "three");
}

// The whole command line is read before anything is renamed: options count wherever they
// stand before "--", and with file names an option of site mode renames nothing.
TEST(CommandLine, TheWholeCommandLineIsReadFirst)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> after;
        std::vector<const char*> said;  // parts of the output
    } cases[] = {
        {"help after a name", {"README.TXT"}, {"README.TXT", "--help"}, 0, {"README.TXT"},
         {"Usage:"}},
        {"dry run after a folder", {"MySite/Index.HTML"}, {"MySite", "-n"}, 2, {"MySite"},
         {"--dry-run goes with --site.", "nimbrel -- -n.", "Nothing was renamed."}},
        {"--yes among names", {"A.TXT", "B.TXT"}, {"A.TXT", "--yes", "B.TXT"}, 2,
         {"A.TXT", "B.TXT"}, {"--yes goes with --site, --check or --undo.", "Nothing was renamed."}},
        {"a report format with a name", {"README.TXT"}, {"--format=json", "README.TXT"}, 2,
         {"README.TXT"}, {"--format=json goes with --site, --check or --undo."}},
        {"an unknown option after a name", {"README.TXT"}, {"README.TXT", "-x"}, 2,
         {"README.TXT"}, {"unknown option -x.", "Nothing was renamed."}},
        {"--site after the folder is site mode", {"MySite/Index.HTML"}, {"MySite", "--site"}, 1,
         {"MySite"}, {"add --yes"}},
        {"a file called like an option, alone", {"-N"}, {"-N"}, 2, {"-N"},
         {"unknown option -N.", "nimbrel -- -N."}},
        {"a file called like an option, after --", {"-N"}, {"--", "-N"}, 0, {"-n"}, {}},
        {"a file called like an option, as ./-N", {"-N"}, {"./-N"}, 0, {"-n"}, {}},
        {"names before and after --", {"A.TXT", "-N"}, {"A.TXT", "--", "-N"}, 0, {"-n", "a.txt"},
         {}},
        {"a name with blanks, one word like an option", {"MY -X.TXT"}, {"MY", "-X.TXT"}, 0,
         {"my -x.txt"}, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& f : c.files)
            dir.createFile(f, "contents of " + f);
        const ProgramRun run = runProgram(dir.path(), c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.out;
        EXPECT_EQ(dir.names(), c.after) << c.what << ": " << run.out;
        for (const char* part : c.said)
            EXPECT_NE(run.out.find(part), std::string::npos) << c.what << ": " << run.out;
    }
}

// A file in a folder nested deeper than a path can name: renamed by its name in the
// working folder, and the undo from there gives the name back.
TEST(CommandLine, AFileInAFolderDeeperThanAPathCanName)
{
    TempDir dir;
    int at = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t depth = dir.path().size();
    for (int level = 0; depth <= PATH_MAX; ++level) {
        const std::string folder = "LEVEL-" + std::to_string(level) + "-" + std::string(200, 'X');
        ASSERT_EQ(::mkdirat(at, folder.c_str(), 0755), 0);
        const int next = ::openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
        ASSERT_GE(at, 0);
        depth += folder.size() + 1;
    }
    const int file = ::openat(at, "DEEP.TXT", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    const auto names = [at] {
        std::vector<std::string> found;
        for (const char* name : {"DEEP.TXT", "deep.txt"})
            if (::faccessat(at, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0)
                found.push_back(name);
        return found;
    };

    const ProgramRun renamed = runProgram({}, {"DEEP.TXT"}, {}, nullptr, at);
    EXPECT_EQ(renamed.status, 0) << renamed.out;
    EXPECT_EQ(names(), std::vector<std::string>{"deep.txt"});
    const ProgramRun undone = runProgram({}, {"--undo", "."}, {}, nullptr, at);
    EXPECT_EQ(undone.status, 0) << undone.out;
    EXPECT_NE(undone.out.find("1 entry renamed back"), std::string::npos) << undone.out;
    EXPECT_EQ(names(), std::vector<std::string>{"DEEP.TXT"});
    ::close(at);
    removeEverythingBelow(dir.path());
}

// A rename that was refused changed nothing: it is no change to undo, and the undo after it
// gives back the change before it.
TEST(CommandLine, ARefusedRenameIsNoChangeToUndo)
{
    TempDir dir;
    for (const char* f : {"A.TXT", "README.TXT", "readme.txt"})
        dir.createFile(f, f);
    EXPECT_EQ(runProgram(dir.path(), {"A.TXT"}).status, 0);
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"README.TXT"}, {"README.TXT", "MISSING.TXT"}}) {
        const ProgramRun run = runProgram(dir.path(), refused);
        EXPECT_EQ(run.status, 1) << run.out;
    }
    const ProgramRun undo = runProgram(dir.path(), {"--undo", dir.path()});
    EXPECT_EQ(undo.status, 0) << undo.out;
    EXPECT_NE(undo.out.find("1 entry renamed back"), std::string::npos) << undo.out;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.TXT", "README.TXT", "readme.txt"}));
}

}  // namespace
}  // namespace nimbrel::test
