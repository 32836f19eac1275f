// The rename routine with another program at work in the same folder. Through the calls
// table the other program acts just before each call of the routine in turn: it creates
// the new name, renames an entry of its own onto the old or the new name, or the call
// fails, or from then on the folder refuses removals. After each run: nothing of the other
// program is lost or changed, a success left our entry under the new name, a failure left
// the disk as it was or says what is where, and no temporary name is left unreported.
// Then the same folder race for real, between two processes, on the exFAT volume.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rename.h"
#include "platform/rename_calls.h"
#include "tests/support/exfat_volume.h"
#include "tests/support/refused_calls.h"
#include "tests/support/temp_dir.h"

namespace nimbrel {
namespace {

using test::Calls;
using test::ExfatVolume;
using test::TempDir;

// What the other program does just before the chosen call.
enum class Act {
    CreateNew,       // makes an entry under the new name, without replacing anything
    SwapOntoOld,     // renames an entry of its own onto the old name
    SwapOntoNew,     // renames an entry of its own onto the new name
    FailCall,        // the call fails (EIO)
    RefuseRemovals,  // from then on unlink and rename are refused, as in an append-only folder
};

const char* actName(Act act)
{
    switch (act) {
    case Act::CreateNew: return "creates the new name";
    case Act::SwapOntoOld: return "renames its entry onto the old name";
    case Act::SwapOntoNew: return "renames its entry onto the new name";
    case Act::FailCall: return "the call fails";
    case Act::RefuseRemovals: return "removals refused from here on";
    }
    return "";
}

// The state of one run, reached by the table's functions.
struct Seam {
    int step = 0;
    int at = -1;
    Act act = Act::CreateNew;
    bool removalsRefused = false;
    bool kernelNoop = false;  // a rename between two spellings of one name changes nothing
    std::function<void()> other;
    std::vector<std::string> trace;

    // Counts the call and acts when its turn comes; the errno the call must fail with, or 0.
    int before(const char* call)
    {
        trace.push_back(call);
        if (step++ != at)
            return 0;
        if (act == Act::FailCall)
            return EIO;
        if (act == Act::RefuseRemovals)
            removalsRefused = true;
        else
            other();
        return 0;
    }
};

Seam* seam = nullptr;

int fail(int err)
{
    errno = err;
    return -1;
}

const RenameCalls& real() { return systemRenameCalls(); }

const RenameCalls kSeamCalls{
    [](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
        if (const int err = seam->before("renameat2"))
            return fail(err);
        return seam->removalsRefused ? fail(EPERM) : real().renameat2(fromDir, from, toDir, to, flags);
    },
    [](int fromDir, const char* from, int toDir, const char* to) {
        if (const int err = seam->before("renameat"))
            return fail(err);
        if (seam->removalsRefused)
            return fail(EPERM);
        if (seam->kernelNoop && std::strcmp(from, to) != 0 && ::strcasecmp(from, to) == 0)
            return 0;
        return real().renameat(fromDir, from, toDir, to);
    },
    [](int fromDir, const char* from, int toDir, const char* to) {
        if (const int err = seam->before("linkat"))
            return fail(err);
        return real().linkat(fromDir, from, toDir, to);
    },
    [](int dir, const char* name, int flags) {
        if (const int err = seam->before("unlinkat"))
            return fail(err);
        return seam->removalsRefused ? fail(EPERM) : real().unlinkat(dir, name, flags);
    },
    [](int dir, const char* name, mode_t mode) {
        if (const int err = seam->before("mkdirat"))
            return fail(err);
        return real().mkdirat(dir, name, mode);
    },
    [](int dir, const char* name, int flags, mode_t mode) {
        if (const int err = seam->before("openat"))
            return fail(err);
        return real().openat(dir, name, flags, mode);
    },
    [](int dir, const char* name, struct stat* st, int flags) {
        if (const int err = seam->before("fstatat"))
            return fail(err);
        return real().fstatat(dir, name, st, flags);
    },
    [](int dir, std::vector<std::string>* names) {
        if (const int err = seam->before("listNames"))
            return fail(err);
        return real().listNames(dir, names);
    },
};

// One way through the routine, and the call that shows it was taken.
struct Route {
    std::string label;
    Calls calls;
    bool folder;
    bool exfat;
    bool kernelNoop;
    std::string from, to;
    std::string shownBy;
};

void PrintTo(const Route& r, std::ostream* os) { *os << r.label; }

// What an entry holds: a file's contents, or a folder's names and contents.
std::string signature(const TempDir& dir, const std::string& name)
{
    struct stat st;
    if (::lstat(dir.path(name).c_str(), &st) != 0)
        return {};
    try {
        if (!S_ISDIR(st.st_mode))
            return "file:" + dir.read(name);
        std::string result = "folder:";
        for (const std::string& inner : dir.names(name))
            result += inner + '=' + dir.read(name + '/' + inner) + ';';
        return result;
    } catch (const std::exception& e) {
        return std::string("unreadable: ") + e.what();
    }
}

struct Outcome {
    SysError result;
    std::string skipped;
    std::vector<std::string> trace;
};

// Renames with the other program acting just before call number `at` (-1: never). In a
// `window` the other program's entry may be replaced: the routine says so in its comments.
Outcome race(const Route& r, const std::string& volume, int at, Act act, bool window = false)
{
    auto dir = volume.empty() ? std::make_unique<TempDir>() : std::make_unique<TempDir>(volume);
    if (r.folder)
        dir->createFile(r.from + "/a.jpg", "ours");
    else
        dir->createFile(r.from, "ours");
    const std::string ours = signature(*dir, r.from);

    std::string theirs;  // the other program's entry, once made
    bool oursReplacedByThem = false;
    Seam s;
    s.at = at;
    s.act = act;
    s.kernelNoop = r.kernelNoop;
    s.other = [&] {
        const std::string made = dir->path(".other");
        if (act == Act::CreateNew) {
            const std::string target = dir->path(r.to);
            if (r.folder) {
                if (::mkdir(target.c_str(), 0755) == 0)
                    theirs = "folder:";
                return;
            }
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) {
                theirs = "file:theirs";
                const bool written = ::write(fd, "theirs", 6) == 6;
                ::close(fd);
                EXPECT_TRUE(written);
            }
            return;
        }
        const std::string& name = act == Act::SwapOntoOld ? r.from : r.to;
        if (r.folder)
            ::mkdir(made.c_str(), 0755);
        else
            dir->createFile(".other", "theirs");
        const std::string madeSignature = signature(*dir, ".other");
        const bool hadOurs = signature(*dir, name) == ours;
        if (::rename(made.c_str(), dir->path(name).c_str()) == 0) {
            theirs = madeSignature;
            oursReplacedByThem = hadOurs;
        } else if (r.folder) {
            ::rmdir(made.c_str());
        } else {
            ::unlink(made.c_str());
        }
    };

    Outcome run;
    seam = &s;
    setRenameCalls(&kSeamCalls);
    run.skipped = test::runRefused(r.calls, [&] {
        run.result = renameNoReplace(dir->path(r.from), dir->path(r.to));
    });
    setRenameCalls(nullptr);
    seam = nullptr;
    run.trace = s.trace;
    if (!run.skipped.empty() || at < 0)
        return run;

    const SysError& result = run.result;
    std::map<std::string, std::string> after;
    for (const std::string& name : dir->names())
        after[name] = signature(*dir, name);
    const bool explained = result.description != std::strerror(result.number);
    int oursCount = 0;
    int theirsCount = 0;
    for (const auto& [name, sig] : after) {
        if (sig == ours)
            ++oursCount;
        else if (!theirs.empty() && sig == theirs)
            ++theirsCount;
        if (name != r.from && name != r.to) {
            EXPECT_NE(result.description.find(name), std::string::npos)
                << name << " is on disk but not in the message: " << result.description;
        }
    }
    if (!theirs.empty() && !window) {
        EXPECT_GE(theirsCount, 1) << "the other program's entry is gone";
    }
    if (!oursReplacedByThem) {
        EXPECT_GE(oursCount, 1) << "our entry is gone";
    }
    if (result.ok()) {
        EXPECT_EQ(after.count(r.to), 1u) << "success, but no entry is spelled " << r.to;
        if (!oursReplacedByThem) {
            EXPECT_EQ(after[r.to], ours) << "success, but " << r.to << " is not ours";
            EXPECT_NE(after[r.from], ours) << "success, but the old name is still there";
        }
    } else if (!explained) {
        // A plain failure: the disk as it was, but for the other program's own doing.
        if (!oursReplacedByThem) {
            EXPECT_EQ(after[r.from], ours) << "failed (" << result.description << "), but moved";
            EXPECT_EQ(oursCount, 1) << "failed, but our entry has more names";
        }
    }
    return run;
}

std::vector<Route> routes()
{
    return {
        {"FlagFile", Calls::All, false, false, false, "README.TXT", "readme.txt", "renameat2"},
        {"FlagFolder", Calls::All, true, false, false, "Images", "images", "renameat2"},
        {"NoFlagLinks", Calls::NoFlag, false, false, false, "README.TXT", "readme.txt", "linkat"},
        {"NoFlagNoLinks", Calls::NoFlagNoLinks, false, false, false, "README.TXT", "readme.txt",
         "openat"},
        {"NoFlagFolder", Calls::NoFlag, true, false, false, "Images", "images", "mkdirat"},
        {"ExfatNewFileName", Calls::All, false, true, false, "A.TXT", "b.txt", "openat"},
        {"ExfatNewFolderName", Calls::All, true, true, false, "Images", "photos", "mkdirat"},
        {"ExfatCaseOnlyFile", Calls::All, false, true, false, "README.TXT", "readme.txt",
         "renameat"},
        {"ExfatCaseOnlyFolder", Calls::All, true, true, false, "Images", "images", "renameat"},
        // As vfat and casefolded ext4 do: the direct rename changes nothing, so the entry
        // goes through a temporary name.
        {"ExfatCaseOnlyThroughTemporary", Calls::All, false, true, true, "README.TXT",
         "readme.txt", "openat"},
    };
}

class RenameRaceTest : public testing::TestWithParam<Route> {};

TEST_P(RenameRaceTest, NothingOfTheOtherProgramIsLostAndNothingIsMisreported)
{
    const Route& r = GetParam();
    std::string volume;
    if (r.exfat) {
        ExfatVolume& exfat = ExfatVolume::shared();
        if (!exfat.mounted())
            GTEST_SKIP() << "no exFAT volume: " << exfat.reason();
        volume = exfat.root();
    }
    // Undisturbed, the route succeeds and is the one meant.
    const Outcome plain = race(r, volume, -1, Act::CreateNew);
    if (!plain.skipped.empty())
        GTEST_SKIP() << plain.skipped;
    ASSERT_TRUE(plain.result.ok()) << plain.result.description;
    ASSERT_NE(std::find(plain.trace.begin(), plain.trace.end(), r.shownBy), plain.trace.end())
        << "the route did not call " << r.shownBy;

    // The windows no call can close without the no-replace flag: an entry renamed onto a
    // placeholder between our last look and our rename onto it, and a folder renamed onto
    // a fresh placeholder folder before our first look at it.
    std::set<int> windows;
    for (int i = 0; i < static_cast<int>(plain.trace.size()); ++i) {
        if (plain.trace[i] == "openat")
            windows.insert(i + 3);
        if (plain.trace[i] == "mkdirat")
            windows.insert({i + 1, i + 3});
    }
    for (int at = 0; at <= static_cast<int>(plain.trace.size()); ++at) {
        for (Act act : {Act::CreateNew, Act::SwapOntoOld, Act::SwapOntoNew, Act::FailCall,
                        Act::RefuseRemovals}) {
            const std::string call = at < static_cast<int>(plain.trace.size())
                                         ? plain.trace[at] : std::string("the end");
            SCOPED_TRACE(std::string(actName(act)) + " before call " + std::to_string(at) + " ("
                         + call + ")");
            // On a case-insensitive volume the old and the new name are one name.
            const bool ontoPlaceholder = act == Act::SwapOntoNew
                                         || (r.exfat && act == Act::SwapOntoOld);
            race(r, volume, at, act, ontoPlaceholder && windows.count(at) > 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, RenameRaceTest, testing::ValuesIn(routes()),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.label; });

// A real folder that refuses removals: the link lands, the old name cannot go.
TEST(RenameAppendOnly, LinkWithoutRemovalSaysBothNamesOrUndoes)
{
    TempDir dir;
    dir.createFile("README.TXT", "ours");
    const std::string attr = "chattr +a '" + dir.path() + "' 2>/dev/null";
    if (::geteuid() != 0 || std::system(attr.c_str()) != 0)
        GTEST_SKIP() << "cannot make the folder append-only here (needs root and chattr)";
    SysError result;
    const std::string refused = test::runRefused(Calls::NoFlag, [&] {
        result = renameNoReplace(dir.path("README.TXT"), dir.path("readme.txt"));
    });
    const std::string undo = "chattr -a '" + dir.path() + "'";
    ASSERT_EQ(std::system(undo.c_str()), 0);
    if (!refused.empty())
        GTEST_SKIP() << refused;
    EXPECT_EQ(result.number, EPERM);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"README.TXT", "readme.txt"}));
    EXPECT_NE(result.description.find("are now two names of one file"), std::string::npos)
        << result.description;
}

// Two processes on the exFAT volume, round after round for a second and a half: we make
// R<n>.TXT and lower it while the other program, on the same round, makes r<n>.txt and
// renames it to t<n>. Whatever either side made is still there, and every temporary name
// left behind was reported. Each round has names of its own. (An other program that
// renames its files onto the name makes exfat-fuse itself abort within a second, "BUG:
// unable to cleanup a node with 1 references", with or without this program.)
TEST(RenameRaceOnExfat, AnotherProcessTakingTheNameLosesNothing)
{
    // A volume of its own: should exfat-fuse give up under the load, the other tests keep
    // theirs.
    ExfatVolume exfat;
    if (!exfat.mounted())
        GTEST_SKIP() << "no exFAT volume: " << exfat.reason();
    TempDir dir(exfat.root());
    constexpr int kRounds = 600;  // files of both sides fit the small volume
    struct Shared {
        std::atomic<int> round;
        std::atomic<bool> stop;
        std::atomic<unsigned char> theirs[kRounds];
    };
    void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared{};
    const auto upper = [](int n) { return "R" + std::to_string(n) + ".TXT"; };
    const auto lower = [](int n) { return "r" + std::to_string(n) + ".txt"; };
    const auto make = [](const std::string& path, const std::string& text) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        return written;
    };

    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        int done = -1;
        while (!shared->stop.load()) {
            const int n = shared->round.load();
            if (n == done || n >= kRounds)
                continue;
            // Made under the name, then moved on to a name of its own, as a sync client
            // does with a download.
            if (make(dir.path(lower(n)), "theirs " + std::to_string(n))) {
                shared->theirs[n] = 1;
                ::rename(dir.path(lower(n)).c_str(), dir.path("t" + std::to_string(n)).c_str());
            }
            done = n;
        }
        ::_exit(0);
    }

    // Whatever ends this test ends the other program too.
    const std::unique_ptr<Shared, std::function<void(Shared*)>> stopper(shared, [other](Shared* sh) {
        sh->stop.store(true);
        ::waitpid(other, nullptr, 0);
        ::munmap(sh, sizeof(Shared));
    });
    std::vector<bool> ours(kRounds, false);
    std::string reported;
    int renamed = 0;
    int rounds = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (; rounds < kRounds && std::chrono::steady_clock::now() < end; ++rounds) {
        shared->round.store(rounds);
        if (!make(dir.path(upper(rounds)), "ours " + std::to_string(rounds)))
            continue;
        ours[rounds] = true;
        const SysError result = renameNoReplace(dir.path(upper(rounds)), dir.path(lower(rounds)));
        if (result.ok())
            ++renamed;
        else if (result.number != EEXIST && result.number != ENOENT)
            ADD_FAILURE() << "unexpected failure: " << result.description;
        if (result.description != std::strerror(result.number))
            reported += result.description + '\n';
    }
    shared->stop.store(true);
    ASSERT_EQ(::waitpid(other, nullptr, 0), other);

    std::multiset<std::string> contents;
    for (const std::string& name : dir.names()) {
        // The kernel may still hold the size of the entry the name had before.
        struct statx fresh;
        ::statx(AT_FDCWD, dir.path(name).c_str(), AT_STATX_FORCE_SYNC, STATX_SIZE, &fresh);
        contents.insert(dir.read(name));
        if (name.rfind(".nimbrel-rename-", 0) == 0) {
            EXPECT_NE(reported.find(name), std::string::npos) << name << " left unreported";
        }
    }
    int theirs = 0;
    for (int n = 0; n < rounds; ++n) {
        if (shared->theirs[n]) {
            ++theirs;
            EXPECT_EQ(contents.count("theirs " + std::to_string(n)), 1u) << "theirs " << n;
        }
        if (ours[n]) {
            EXPECT_EQ(contents.count("ours " + std::to_string(n)), 1u) << "ours " << n;
        }
    }
    EXPECT_GT(renamed, 0);
    std::printf("[ RACE     ] %d rounds, %d lowered, %d files of the other program\n", rounds,
                renamed, theirs);
}

}  // namespace
}  // namespace nimbrel
