// Site mode on real shares on the loopback, mounted as the program mounts them (gio mount,
// gvfs): OpenSSH's sftp, Samba with its default settings (it ignores case) and with
// `case sensitive = yes`, and a read-only share. tests/shares/shares.sh starts the servers
// and mounts the shares in namespaces of their own, then runs these tests.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/site/site_program.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace nimbrel::test {
namespace {

struct Share {
    const char* name;      // as shares.sh names it
    const char* variable;  // the variable that holds its mount path
};

const Share kSftp{"sftp", "NIMBREL_SHARE_SFTP"};
const Share kSmb{"smb", "NIMBREL_SHARE_SMB"};
const Share kSmbCase{"smb-case", "NIMBREL_SHARE_SMB_CASE"};
const Share kSmbReadOnly{"smb-ro", "NIMBREL_SHARE_SMB_RO"};

std::string sharePath(const Share& share)
{
    const char* path = std::getenv(share.variable);
    return path ? path : "";
}

// The server behind a share, as shares.sh names it.
std::string server(const Share& share)
{
    return share.name == std::string("sftp") ? "sftp" : "smb";
}

// Runs shares.sh with `args` (stop, start, mount, freeze, thaw a share or its server).
void control(const std::string& args)
{
    const std::string command = "bash \"$NIMBREL_SHARES/shares.sh\" " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class OnShares : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("NIMBREL_SHARES"))
            GTEST_SKIP() << "runs inside tests/shares/shares.sh, which starts the servers";
    }
};

// Names and bytes of every entry below `root`: what must come back after an undo.
std::map<std::string, std::string> namesAndBytes(const std::string& root, const std::string& rel = "")
{
    std::map<std::string, std::string> out;
    const std::string folder = rel.empty() ? root : root + "/" + rel;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return out;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = rel.empty() ? name : rel + "/" + name;
        struct stat st {};
        ::lstat((root + "/" + path).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out[path + "/"] = "";
            for (auto& [k, v] : namesAndBytes(root, path))
                out[k] = v;
        } else {
            std::ifstream in(root + "/" + path, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            out[path] = bytes.str();
        }
    }
    ::closedir(dir);
    return out;
}

// Mode and time of every entry below `root`.
std::map<std::string, std::string> modesAndTimes(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : namesAndBytes(root)) {
        struct stat st {};
        ::lstat((root + "/" + path).c_str(), &st);
        out[path] = std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_mtim.tv_sec);
    }
    return out;
}

std::string joined(const std::map<std::string, std::string>& tree)
{
    std::string out;
    for (const auto& [path, bytes] : tree)
        out += path + "\n";
    return out;
}

// A site's run and its undo on a share: the run lowers every name and rewrites the pages, the
// undo gives back every name and byte.
void expectRoundTrip(const Share& share)
{
    TempDir site(sharePath(share));
    createMixedCaseSite(site.path());
    const auto before = namesAndBytes(site.path());

    const ProgramResult run = runNimbrel({"--site", "--yes", site.path()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto lowered = namesAndBytes(site.path());
    EXPECT_TRUE(lowered.count("docs/guide/chapter 1.htm")) << joined(lowered);
    EXPECT_TRUE(lowered.count("images/logo.gif")) << joined(lowered);
    ASSERT_TRUE(lowered.count("index.html")) << joined(lowered);
    EXPECT_NE(lowered.at("index.html").find("href=\"css/site.css\""), std::string::npos);

    const ProgramResult undo = runNimbrel({"--undo", "--yes", site.path()});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(namesAndBytes(site.path()), before) << undo.out << undo.err;
}

TEST_F(OnShares, SiteModeThenUndoGivesBackEveryNameAndByte)
{
    for (const Share& share : {kSftp, kSmbCase}) {
        SCOPED_TRACE(share.name);
        expectRoundTrip(share);
    }
}

// The default share keeps the lower-case spelling in its caches after the undo's renames.
TEST_F(OnShares, DISABLED_SiteModeThenUndoGivesBackEveryNameAndByteOnTheDefaultSambaShare)
{
    expectRoundTrip(kSmb);
}

// Samba's default share ignores case, and refuses a plain rename of a folder onto its other
// spelling.
TEST_F(OnShares, AFoldersCaseOnlyRenameLandsOnTheDefaultSambaShare)
{
    TempDir site(sharePath(kSmb));
    site.createFile("Dir1/Page.HTML", "<a href=\"../Index.html\">home</a>\n");
    site.createFile("Index.html", "<a href=\"Dir1/Page.HTML\">page</a>\n");
    const ProgramResult run = runNimbrel({"--site", "--yes", site.path()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(site.names(), (std::vector<std::string>{"dir1", "index.html"}));
    EXPECT_EQ(site.names("dir1"), (std::vector<std::string>{"page.html"}));
    EXPECT_EQ(site.read("index.html"), "<a href=\"dir1/page.html\">page</a>\n");
}

// Six pages, each linking the next: after the run and its undo every name is spelt as it
// was, although the share's caches know the lower-case spelling by then.
TEST_F(OnShares, DISABLED_SixPagesComeBackUnderTheirOwnNamesOnTheDefaultSambaShare)
{
    TempDir site(sharePath(kSmb));
    std::vector<std::string> names;
    for (int i = 1; i <= 6; ++i) {
        const std::string next = "Page" + std::to_string(i % 6 + 1) + ".HTML";
        names.push_back("Page" + std::to_string(i) + ".HTML");
        site.createFile(names.back(), "<a href=\"" + next + "\">next</a>\n");
    }
    const auto before = namesAndBytes(site.path());
    const ProgramResult run = runNimbrel({"--site", "--yes", site.path()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(site.names().front(), "page1.html");
    const ProgramResult undo = runNimbrel({"--undo", "--yes", site.path()});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(site.names(), names);
    EXPECT_EQ(namesAndBytes(site.path()), before);
}

// A share that takes no new file is refused before anything is read or changed.
TEST_F(OnShares, AReadOnlyShareIsRefusedBeforeAnyChange)
{
    const std::string site = sharePath(kSmbReadOnly) + "/www";
    const auto before = namesAndBytes(site);
    const ProgramResult run = runNimbrel({"--site", "--yes", site});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot be changed: a new file cannot be made in it"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Nothing was changed."), std::string::npos) << run.err;
    EXPECT_EQ(namesAndBytes(site), before);
    // Reading it is fine.
    const ProgramResult check = runNimbrel({"--check", site});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Modes and times of the pages come back with the undo, or the undo says which did not.
TEST_F(OnShares, DISABLED_ModesAndTimesComeBackOrAreReported)
{
    for (const Share& share : {kSftp, kSmb, kSmbCase}) {
        SCOPED_TRACE(share.name);
        TempDir site(sharePath(share));
        createMixedCaseSite(site.path());
        const auto before = modesAndTimes(site.path());
        ASSERT_EQ(runNimbrel({"--site", "--yes", site.path()}).status, 0);
        const ProgramResult undo = runNimbrel({"--undo", "--yes", site.path()});
        if (undo.status == 0)
            EXPECT_EQ(modesAndTimes(site.path()), before) << undo.out << undo.err;
        else
            EXPECT_NE(undo.err.find("could not be restored"), std::string::npos) << undo.err;
    }
}

// A program started in the background, its output kept in files.
class Background {
public:
    explicit Background(const std::vector<std::string>& args)
    {
        const char* bin = std::getenv("NIMBREL_BIN");
        std::vector<std::string> copies = args;
        std::vector<char*> argv{const_cast<char*>(bin)};
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, bin, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    bool started() const { return pid_ > 0; }
    bool running()
    {
        if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_)
            pid_ = -1;
        return pid_ > 0;
    }
    int wait()
    {
        if (pid_ > 0)
            ::waitpid(pid_, &status_, 0);
        pid_ = -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    std::string err() const { return read(err_); }
    std::string out() const { return read(out_); }

private:
    static std::string read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    TempDir files_;
    std::string out_ = files_.path("out");
    std::string err_ = files_.path("err");
    pid_t pid_ = -1;
    int status_ = 0;
};

// A site of many pages in one folder, each linking the next.
// Whether an undo gave everything back: done, or done but for what the volume refused to
// restore (a time the share resets when the file is closed), which undo names as problems.
bool undoneButForWhatTheVolumeRefused(const ProgramResult& undo)
{
    if (undo.status == 0)
        return true;
    std::istringstream lines(undo.out + undo.err);
    bool refusedOnly = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("problem ", 0) != 0)
            continue;
        if (line.find("could not be restored: the volume does not allow it") == std::string::npos)
            return false;
        refusedOnly = true;
    }
    return refusedOnly;
}

std::vector<std::string> createManyPages(TempDir& site, int count)
{
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        const std::string next = "Page" + std::to_string(i % count + 1) + ".HTML";
        names.push_back("Page" + std::to_string(i) + ".HTML");
        site.createFile(names.back(), "<a href=\"" + next + "\">next</a>\n");
    }
    return names;
}

// Waits until the folder shows a lower-case page: the run has begun its changes.
void waitForChanges(const std::string& folder, Background& run)
{
    for (;;) {
        DIR* dir = ::opendir(folder.c_str());
        bool changed = false;
        while (dir && !changed)
            if (const dirent* entry = ::readdir(dir))
                changed = std::string(entry->d_name).rfind("page", 0) == 0;
            else
                break;
        if (dir)
            ::closedir(dir);
        if (changed)
            return;
        ASSERT_TRUE(run.running()) << "the run ended before it changed a name: " << run.err();
        ::usleep(20 * 1000);
    }
}

// A share whose gvfs backend stops answering: commands on other folders go on, a command on
// it says so instead of hanging, and a run that it stops in the middle is undone once the
// share answers again.
TEST_F(OnShares, AShareThatStopsAnsweringHoldsUpNothingElse)
{
    TempDir local;
    createMixedCaseSite(local.path());
    TempDir site(sharePath(kSmbCase));
    createManyPages(site, 300);
    const auto before = namesAndBytes(site.path());

    control("freeze smb-case");
    const ProgramResult check = runNimbrel({"--check", local.path()});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.err.find("Checked 7 pages"), std::string::npos) << check.out << check.err;
    const ProgramResult dry = runNimbrel({"--site", "--dry-run", site.path()});
    EXPECT_EQ(dry.status, 1);
    EXPECT_NE(dry.err.find("the share smb://127.0.0.1/casesite is not answering"), std::string::npos)
        << dry.err;
    control("thaw smb-case");

    Background run({"--site", "--yes", site.path()});
    ASSERT_TRUE(run.started());
    waitForChanges(site.path(), run);
    control("freeze smb-case");
    EXPECT_EQ(run.wait(), 1);
    control("thaw smb-case");
    EXPECT_NE(run.err().find("nimbrel: the share smb://127.0.0.1/casesite stopped answering after "),
              std::string::npos) << run.err();
    EXPECT_NE(run.err().find(" changes; run nimbrel --undo '" + site.path() + "' once it answers again."),
              std::string::npos) << run.err();

    const ProgramResult undo = runNimbrel({"--undo", "--yes", site.path()});
    EXPECT_TRUE(undoneButForWhatTheVolumeRefused(undo)) << undo.out << undo.err;
    EXPECT_EQ(namesAndBytes(site.path()), before);
}

// The server is killed in the middle of a run; once it is back and the share mounted again,
// the undo gives back every name and byte. Disabled while the remount after a killed sftp
// server is unreliable: a run of it found the mount empty (the share not there at all), and
// on Samba undo names the times the share refused, which the check above now accepts.
TEST_F(OnShares, DISABLED_AServerKilledDuringARunLosesNothing)
{
    for (const Share& share : {kSmbCase, kSftp}) {
        SCOPED_TRACE(share.name);
        TempDir site(sharePath(share));
        createManyPages(site, 300);
        const auto before = namesAndBytes(site.path());
        {
            Background run({"--site", "--yes", site.path()});
            ASSERT_TRUE(run.started());
            waitForChanges(site.path(), run);
            control(std::string("stop ") + server(share));
            EXPECT_EQ(run.wait(), 1) << run.out() << run.err();
        }
        control(std::string("start ") + server(share));
        control(std::string("remount ") + share.name);
        const ProgramResult undo = runNimbrel({"--undo", "--yes", site.path()});
        EXPECT_TRUE(undoneButForWhatTheVolumeRefused(undo)) << undo.out << undo.err;
        EXPECT_EQ(namesAndBytes(site.path()), before) << undo.out << undo.err;
    }
}

}  // namespace
}  // namespace nimbrel::test
