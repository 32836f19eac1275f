// Putting pages in place and undoing them on volumes that do not behave like a local disk:
// names that lead to another file, clash pairs where case is ignored, replaces that take
// steps, runs killed between them, spellings a volume keeps, modes it refuses, and pages
// that cannot be read. A case-insensitive exFAT volume stands in for a share where the
// behaviour is the volume's; the rename calls table for what a share's caches do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <optional>
#include <thread>

#include "journal/journal.h"
#include "platform/rename_calls.h"
#include "platform/volume_facts.h"
#include "site/apply.h"
#include "site/plan.h"
#include "site/report.h"
#include "site/site_program.h"
#include "support/exfat_volume.h"
#include "support/killed_child.h"
#include "support/temp_dir.h"

namespace nimbrel::site {
namespace {

using test::ExfatVolume;
using test::TempDir;

std::vector<std::string> failedPaths(const ApplyResult& result)
{
    std::vector<std::string> paths;
    for (const ApplyFailure& failure : result.failures)
        paths.push_back(failure.path);
    return paths;
}

std::string reasons(const ApplyResult& result)
{
    std::string text;
    for (const ApplyFailure& failure : result.failures)
        text += failure.path + ": " + failure.reason + "\n";
    return text;
}

// What the mount table tells of the volume that holds a path, and the plan's first line.
TEST(SharesApply, TheVolumeFromTheMountTable)
{
    const std::string table =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 27 0:50 / /run/user/1000/gvfs rw,nosuid,nodev - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "41 27 0:51 / /media/ann/STICK rw - vfat /dev/sdb1 rw\n"
        "42 27 0:52 / /mnt/my\\040share rw - cifs //server/share rw\n"
        "43 27 0:53 / /mnt/ssh rw - fuse.sshfs web@host:/srv rw\n";
    struct Case {
        const char* path;
        const char* line;  // the plan's first line, "" none
        bool oneStep;
        bool stableInodes;
    };
    const Case cases[] = {
        {"/home/ann/site", "", true, true},
        {"/run/user/1000/gvfs/sftp:host=127.0.0.1,user=webuser/srv/site",
         "volume  on sftp://webuser@127.0.0.1: about 30 times slower than a local disk", false,
         false},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=www/site",
         "volume  on smb://nas/www: about 30 times slower than a local disk; it ignores case, "
         "so every change of a name is checked",
         false, false},
        {"/run/user/1000/gvfs/dav:host=h,ssl=true,prefix=%2Fdav/site",
         "volume  on davs://h/dav: a network share, slower than a local disk", false, false},
        {"/media/ann/STICK/site",
         "volume  this volume ignores case, so every change of a name is checked", true, true},
        {"/mnt/my share/site",
         "volume  on smb://server/share: a network share, slower than a local disk; it ignores "
         "case, so every change of a name is checked",
         true, false},
        {"/mnt/ssh/site", "volume  on sftp://web@host:/srv: a network share, slower than a local "
                          "disk", false, false},
        {"/mnt/sshfs-not", "", true, true},
    };
    for (const Case& c : cases) {
        const VolumeFacts facts = volumeFactsFrom(table, c.path);
        EXPECT_EQ(volumeLine(facts), c.line) << c.path;
        EXPECT_EQ(facts.replacesInOneStep, c.oneStep) << c.path;
        EXPECT_EQ(facts.stableInodes, c.stableInodes) << c.path;
    }
}

// The rename calls of the system, except that the first look at `watched` (a whole path, as
// the check before a page is put in place makes it) first runs `meanwhile`: what another
// program, or a volume that ignores case, does between reading a page and replacing it.
struct Meanwhile {
    static inline std::string watched;
    static inline std::function<void()> action;
    static int fstatat(int dir, const char* name, struct stat* st, int flags)
    {
        if (dir == AT_FDCWD && watched == name && action) {
            auto run = std::move(action);
            action = nullptr;
            run();
        }
        return systemRenameCalls().fstatat(dir, name, st, flags);
    }
};

struct CallsInstalled {
    explicit CallsInstalled(const RenameCalls& calls) { setRenameCalls(&calls); }
    ~CallsInstalled() { setRenameCalls(nullptr); }
};

// A page is put in place only where its name still leads to the file that was read: here
// the page was moved away after it was checked and another file took its name (on exFAT,
// in another case). Nothing is replaced, and the failure says why.
TEST(SharesApply, APageGoesInPlaceOnlyOverTheFileThatWasRead)
{
    for (const bool exfat : {false, true}) {
        ExfatVolume* volume = exfat ? &ExfatVolume::shared() : nullptr;
        if (volume && !volume->mounted()) {
            std::cout << "[  SKIPPED ] the exFAT case: " << volume->reason() << "\n";
            continue;
        }
        TempDir dir = volume ? TempDir(volume->root()) : TempDir();
        dir.createFile("Site/Target.HTML", "target");
        dir.createFile("Site/Index.HTML", "<a href=\"Target.HTML\">");
        for (const bool steps : {false, true}) {
            Plan plan = makePlan(dir.path("Site"));
            ASSERT_EQ(plan.pages.size(), 1u);
            plan.renames.clear();
            plan.volume.replacesInOneStep = !steps;
            Meanwhile::watched = dir.path("Site/Index.HTML");
            Meanwhile::action = [&] {
                dir.createFile("Site/New.tmp", "<p>another file");
                ASSERT_EQ(::rename(dir.path("Site/Index.HTML").c_str(),
                                   dir.path("Site/Moved.HTML").c_str()), 0);
                ASSERT_EQ(::rename(dir.path("Site/New.tmp").c_str(),
                                   dir.path(exfat ? "Site/INDEX.html" : "Site/Index.HTML").c_str()),
                          0);
            };
            RenameCalls calls = systemRenameCalls();
            calls.fstatat = Meanwhile::fstatat;
            const ApplyResult result = [&] {
                CallsInstalled installed(calls);
                return applyPlan(plan);
            }();
            EXPECT_EQ(failedPaths(result), std::vector<std::string>{"Index.HTML"});
            EXPECT_NE(reasons(result).find("no longer leads to the file that was read, so "
                                           "nothing was replaced"),
                      std::string::npos)
                << reasons(result);
            EXPECT_EQ(result.pagesRewritten, 0u);
            EXPECT_EQ(dir.read("Site/Index.HTML"), "<p>another file");
            EXPECT_EQ(dir.read("Site/Moved.HTML"), "<a href=\"Target.HTML\">");
            EXPECT_EQ(dir.names("Site").size(), 3u) << "no new file is left behind";
            ASSERT_EQ(::unlink(dir.path("Site/Index.HTML").c_str()), 0);
            ASSERT_EQ(::rename(dir.path("Site/Moved.HTML").c_str(),
                               dir.path("Site/Index.HTML").c_str()), 0);
        }
    }
}

// On a volume that ignores case, a page of a clash pair (Index.html beside index.HTML, as a
// Samba share shows the server's disk) is never written: either name may lead to the other
// file. Where case counts, it is rewritten as any page.
TEST(SharesApply, AClashPairIsNeverWrittenWhereCaseIsIgnored)
{
    for (const bool ignoresCase : {false, true}) {
        TempDir dir;
        dir.createFile("Site/Index.html", "first");
        dir.createFile("Site/index.HTML", "<a href=\"Other.HTML\">");
        dir.createFile("Site/Other.HTML", "other");
        Plan plan = makePlan(dir.path("Site"));
        plan.volume.ignoresCase = ignoresCase;
        const ApplyResult result = applyPlan(plan);
        EXPECT_EQ(dir.read("Site/Index.html"), "first");
        EXPECT_EQ(dir.read("Site/index.HTML"),
                  ignoresCase ? "<a href=\"Other.HTML\">" : "<a href=\"other.html\">");
        EXPECT_EQ(dir.read("Site/other.html"), "other");
        if (ignoresCase) {
            EXPECT_EQ(failedPaths(result), std::vector<std::string>{"index.HTML"});
            EXPECT_NE(reasons(result).find("differs only in case from Index.html"),
                      std::string::npos)
                << reasons(result);
        } else {
            EXPECT_TRUE(result.failures.empty()) << reasons(result);
        }
    }
}

// The exFAT volume is known to ignore case from the site's own folder, and the plan says
// so in its first line.
TEST(SharesApply, AVolumeThatIgnoresCaseIsKnownFromTheSiteFolder)
{
    ExfatVolume& volume = ExfatVolume::shared();
    if (!volume.mounted())
        GTEST_SKIP() << "no exFAT volume: " << volume.reason();
    TempDir dir(volume.root());
    dir.createFile("Site/Index.HTML", "<a href=\"Index.HTML\">");
    const Plan plan = makePlan(dir.path("Site"));
    EXPECT_TRUE(plan.volume.ignoresCase);
    ASSERT_FALSE(planLines(plan).empty());
    EXPECT_EQ(planLines(plan)[0],
              "volume  this volume ignores case, so every change of a name is checked");
    TempDir local;
    local.createFile("Site/Index.HTML", "<a href=\"Index.HTML\">");
    EXPECT_FALSE(makePlan(local.path("Site")).volume.ignoresCase);
}

// A small site whose pages are rewritten and whose names change.
void createPages(TempDir& dir)
{
    dir.createFile("Site/Index.HTML", "<a href=\"Docs/Page.HTML\"><img src=\"Logo.GIF\">");
    dir.createFile("Site/Docs/Page.HTML", "<a href=\"../Index.HTML\">");
    dir.createFile("Site/Logo.GIF", "gif");
}

// Where a file cannot be replaced in one step, a page is replaced in three: its old file
// under the backup name, the new file under its name, the backup removed. A run killed
// after any rename of it is undone whole, whether the journal keeps each page's own file
// or a copy of its bytes (the state folder on another volume). Finished, it leaves no
// backup behind.
TEST(SharesApply, ReplacingInStepsKilledAnywhereIsUndoneWhole)
{
    for (const bool copied : {false, true}) {
        std::optional<TempDir> state;
        std::string savedState;
        if (copied) {
            struct stat shm {}, tmp {};
            if (::stat("/dev/shm", &shm) != 0 || ::stat(TempDir().path().c_str(), &tmp) != 0 ||
                shm.st_dev == tmp.st_dev) {
                std::cout << "[  SKIPPED ] the copied case: /dev/shm is not another volume\n";
                continue;
            }
            state.emplace("/dev/shm");
            savedState = std::getenv("XDG_STATE_HOME");
            setenv("XDG_STATE_HOME", state->path().c_str(), 1);
        }
        bool finished = false;
        for (std::size_t stopAfter = 1; !finished && stopAfter < 20; ++stopAfter) {
            TempDir dir;
            createPages(dir);
            const auto before = test::entryStates(dir.path("Site"));
            Plan plan = makePlan(dir.path("Site"));
            plan.volume.replacesInOneStep = false;
            const int status = test::runKilledAfter(stopAfter, true, [&](const auto&) {
                const ApplyResult result = applyPlan(plan);
                ::_exit(result.failures.empty() && result.pagesRewritten == 2 ? 0 : 3);
            });
            finished = WIFEXITED(status);
            if (finished) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(dir.names("Site"),
                          (std::vector<std::string>{"docs", "index.html", "logo.gif"}));
                EXPECT_EQ(dir.read("Site/index.html"),
                          "<a href=\"docs/page.html\"><img src=\"logo.gif\">");
            }
            const auto run = journal::lastRun(dir.path("Site"));
            ASSERT_TRUE(run) << stopAfter;
            const journal::UndoResult undone = journal::undoRun(*run);
            EXPECT_TRUE(undone.ok()) << stopAfter << ::testing::PrintToString(undone.problems);
            EXPECT_EQ(test::entryStates(dir.path("Site")), before)
                << (copied ? "copied, " : "linked, ") << "killed after rename " << stopAfter;
        }
        EXPECT_TRUE(finished);
        if (copied)
            setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    }
}

// Undo never removes the only bytes of a page: a page left under its backup name beside
// the new one, or with only the new page's temporary file in the site, or gone altogether,
// comes back from what is there or from the journal's copy.
TEST(SharesApply, UndoFindsAPageWhereverAStoppedReplaceLeftIt)
{
    enum class Left { UnderBackupName, BackupAndNewPage, Gone };
    for (const Left left : {Left::UnderBackupName, Left::BackupAndNewPage, Left::Gone}) {
        TempDir dir;
        dir.createFile("Site/Target.HTML", "target");
        dir.createFile("Site/Index.HTML", "<a href=\"Target.HTML\">");
        const auto before = test::entryStates(dir.path("Site"));
        Plan plan = makePlan(dir.path("Site"));
        plan.renames.clear();
        ASSERT_EQ(applyPlan(plan).pagesRewritten, 1u);
        const auto run = journal::lastRun(dir.path("Site"));
        ASSERT_TRUE(run);
        // The page's temporary name is the journal's first: its backup name follows from it.
        const std::string temporary = ".nimbrel-" + run->id + "-0";
        const std::string page = dir.path("Site/Index.HTML");
        const std::string oldFile = dir.path("Site/" + temporary + "-old");
        // Put the original back under the backup name, as a replace stopped after its
        // first step leaves it.
        const std::string original = "<a href=\"Target.HTML\">";
        if (left != Left::Gone) {
            dir.createFile("Site/" + temporary + "-old", original);
            struct stat st {};
            ASSERT_EQ(::stat(dir.path("Site/Target.HTML").c_str(), &st), 0);
            ::chmod(oldFile.c_str(), st.st_mode & 07777);
        }
        if (left == Left::UnderBackupName) {
            ASSERT_EQ(::rename(page.c_str(), dir.path("Site/" + temporary).c_str()), 0);
        }
        if (left == Left::Gone) {
            ASSERT_EQ(::unlink(page.c_str()), 0);
        }
        const journal::UndoResult undone = journal::undoRun(*run);
        EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
        EXPECT_EQ(undone.pagesRestored, 1u);
        EXPECT_EQ(dir.names("Site"), (std::vector<std::string>{"Index.HTML", "Target.HTML"}));
        EXPECT_EQ(dir.read("Site/Index.HTML"), original);
        if (left == Left::Gone) {
            EXPECT_EQ(test::entryStates(dir.path("Site")), before);
        }
    }
}

// A volume whose cache hands a name its other spelling: a page put back in place over its
// name comes back lower-case (a Samba share's stat cache). Undo puts the name right
// through a temporary name, and where the volume keeps the wrong spelling all the same,
// it counts a failure instead of reporting none.
struct KeptSpelling {
    static inline std::string wanted;  // a name the volume gives its lower-case spelling
    static inline int lies = 0;        // how many renames onto it do so
    // Which renames onto it: those that replace a file (a page put back in place over its
    // name), and, with `fixesToo`, also those from the names undo's own fixes use.
    static inline bool fixesToo = false;
    static int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned f)
    {
        struct stat target {};
        const bool replaces = ::fstatat(toDir, to, &target, AT_SYMLINK_NOFOLLOW) == 0 &&
                              ::strcasecmp(from, to) != 0;
        const bool lied = lies > 0 && wanted == to &&
                          (replaces || (fixesToo && std::strncmp(from, ".nimbrel-undo-", 14) == 0));
        std::string given = to;
        if (lied)
            for (char& c : given)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const int result = systemRenameCalls().renameat2(fromDir, from, toDir, given.c_str(), f);
        if (result == 0 && lied)
            --lies;
        return result;
    }
    static int renameat(int fromDir, const char* from, int toDir, const char* to)
    {
        return renameat2(fromDir, from, toDir, to, 0);
    }
};

TEST(SharesApply, UndoChecksTheSpellingOfEveryNameItGivesBack)
{
    ExfatVolume& volume = ExfatVolume::shared();
    if (!volume.mounted())
        GTEST_SKIP() << "no exFAT volume: " << volume.reason();
    struct Case {
        int lies;
        bool fixesToo;
        bool ok;
    };
    for (const Case c : {Case{0, false, true}, Case{1, false, true}, Case{100, true, false}}) {
        TempDir dir(volume.root());
        dir.createFile("Site/Page1.HTML", "<img src=\"Logo.GIF\">");
        dir.createFile("Site/Logo.GIF", "gif");
        const auto before = test::treeSnapshot(dir.path("Site"));
        ASSERT_TRUE(applyPlan(makePlan(dir.path("Site"))).failures.empty());
        ASSERT_EQ(dir.names("Site"), (std::vector<std::string>{"logo.gif", "page1.html"}));
        KeptSpelling::wanted = "Page1.HTML";
        KeptSpelling::lies = c.lies;
        KeptSpelling::fixesToo = c.fixesToo;
        RenameCalls calls = systemRenameCalls();
        calls.renameat2 = KeptSpelling::renameat2;
        calls.renameat = KeptSpelling::renameat;
        const journal::UndoResult undone = [&] {
            CallsInstalled installed(calls);
            return journal::undoRun(*journal::lastRun(dir.path("Site")));
        }();
        EXPECT_EQ(undone.ok(), c.ok) << c.lies << ::testing::PrintToString(undone.problems);
        if (c.ok) {
            EXPECT_EQ(test::treeSnapshot(dir.path("Site")), before) << c.lies;
            EXPECT_EQ(dir.names("Site"), (std::vector<std::string>{"Logo.GIF", "Page1.HTML"}));
        } else {
            EXPECT_NE(::testing::PrintToString(undone.problems)
                          .find("Site/Page1.HTML came back spelt page1.html: the volume kept that "
                                "spelling"),
                      std::string::npos)
                << ::testing::PrintToString(undone.problems);
            EXPECT_TRUE(journal::lastRun(dir.path("Site"))) << "the run stays undoable";
        }
    }
}

// Runs `work` on a thread that may not change a file's mode, as a share that refuses it.
void withoutChmod(const std::function<void()>& work)
{
    std::thread worker([&] {
        std::vector<sock_filter> program = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmod, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmodat, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
        ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
        ASSERT_EQ(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog), 0);
        work();
    });
    worker.join();
}

// A rewritten page whose mode the volume would not give it is rewritten all the same, and
// the run names the mode it has.
TEST(SharesApply, ARunNamesAModeTheVolumeRefused)
{
    TempDir dir;
    dir.createFile("Site/Target.HTML", "target");
    const std::string page = dir.createFile("Site/Index.HTML", "<a href=\"Target.HTML\">");
    ASSERT_EQ(::chmod(page.c_str(), 0666), 0);
    const mode_t mask = ::umask(022);
    Plan plan;
    ApplyResult result;
    withoutChmod([&] {
        plan = makePlan(dir.path("Site"));
        result = applyPlan(plan);
    });
    ::umask(mask);
    EXPECT_EQ(result.pagesRewritten, 1u);
    EXPECT_TRUE(result.failures.empty()) << reasons(result);
    ASSERT_EQ(result.notKept.size(), 1u);
    EXPECT_EQ(result.notKept[0].path, "Index.HTML");
    EXPECT_EQ(result.notKept[0].reason,
              "its mode could not be kept: the volume does not allow it (0644, not 0666)");
    EXPECT_FALSE(runComplete(plan, result));
    EXPECT_EQ(dir.read("Site/index.html"), "<a href=\"target.html\">");
}

// Undo that writes a page's bytes back checks its mode and time once it is in place and
// closed: a mode the volume refused is a problem the summary counts, and as another undo
// could not mend it, the run is undone all the same.
TEST(SharesApply, UndoNamesAModeTheVolumeRefused)
{
    struct stat shm {}, tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(TempDir().path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "/dev/shm is not another volume: the page's bytes would not be copied";
    TempDir state("/dev/shm");
    const std::string savedState = std::getenv("XDG_STATE_HOME");
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    TempDir dir;
    dir.createFile("Site/Target.HTML", "target");
    const std::string page = dir.createFile("Site/Index.HTML", "<a href=\"Target.HTML\">");
    ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
    ASSERT_TRUE(applyPlan(makePlan(dir.path("Site"))).failures.empty());
    journal::UndoResult undone;
    withoutChmod([&] { undone = journal::undoRun(*journal::lastRun(dir.path("Site"))); });
    setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    ASSERT_EQ(undone.problems.size(), 1u);
    EXPECT_EQ(undone.problems[0],
              page + ": mode could not be restored: the volume does not allow it (0600, not 0640)");
    EXPECT_EQ(undone.refusedByVolume, 1u);
    EXPECT_EQ(dir.read("Site/Index.HTML"), "<a href=\"Target.HTML\">");
    EXPECT_FALSE(journal::lastRun(dir.path("Site"))) << "nothing is left to undo";
}

// Pages that cannot be read stop the run before any change: what they link is unknown.
// Asked to skip them, the rest is done. Read as another user than root, for whom a mode
// alone would not make a page unreadable.
TEST(SharesApply, UnreadablePagesStopTheRunBeforeAnyChange)
{
    for (const bool skip : {false, true}) {
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        dir.createFile("Site/Target.HTML", "target");
        dir.createFile("Site/Index.HTML", "<a href=\"Target.HTML\">");
        dir.createFile("Site/Other.HTML", "<a href=\"Target.HTML\">");
        TempDir state;
        ::chmod(state.path().c_str(), 0777);
        const uid_t nobody = 65534;
        if (::geteuid() == 0) {
            for (const char* path : {"Site", "Site/Target.HTML", "Site/Index.HTML",
                                     "Site/Other.HTML"}) {
                ASSERT_EQ(::chown(dir.path(path).c_str(), nobody, nobody), 0);
            }
        }
        ASSERT_EQ(::chmod(dir.path("Site/Other.HTML").c_str(), 0), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 ||
                                     ::setuid(nobody) != 0))
                ::_exit(10);
            setenv("XDG_STATE_HOME", state.path().c_str(), 1);
            const Plan plan = makePlan(dir.path("Site"));
            if (plan.unreadPages().size() != 1 || plan.unreadPages()[0].path != "Other.HTML")
                ::_exit(11);
            ApplyOptions options;
            options.skipUnreadable = skip;
            const ApplyResult result = applyPlan(plan, options);
            if (result.stoppedByUnread == skip)
                ::_exit(12);
            if (!skip && runProblemLines(plan, result).back().find(
                             "nothing was changed: 1 page or folder was not read (Other.HTML)") ==
                             std::string::npos)
                ::_exit(13);
            if (skip && skippedUnreadLine(plan).find("may now link old names") ==
                            std::string::npos)
                ::_exit(14);
            ::_exit(0);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << (skip ? "skipping" : "stopping");
        const std::string other = skip ? "Site/other.html" : "Site/Other.HTML";
        ::chmod(dir.path(other).c_str(), 0644);
        EXPECT_EQ(dir.read(other), "<a href=\"Target.HTML\">");
        if (skip) {
            EXPECT_EQ(dir.names("Site"),
                      (std::vector<std::string>{"index.html", "other.html", "target.html"}));
            EXPECT_EQ(dir.read("Site/index.html"), "<a href=\"target.html\">");
        } else {
            EXPECT_EQ(dir.names("Site"),
                      (std::vector<std::string>{"Index.HTML", "Other.HTML", "Target.HTML"}));
            EXPECT_EQ(dir.read("Site/Index.HTML"), "<a href=\"Target.HTML\">");
        }
    }
}

}  // namespace
}  // namespace nimbrel::site
