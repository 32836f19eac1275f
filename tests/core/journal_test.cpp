// The journal: recording a run, and undoing it from the journal and the disk as they are.
#include "journal/journal.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "journal/folder_lock.h"
#include "journal/rename_run.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "tests/support/temp_dir.h"

namespace nimbrel::journal {
namespace {

using test::TempDir;
using namespace std::string_literals;

// Points the journal at a fresh state folder for one test.
class StateHome {
public:
    StateHome()
    {
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            saved_ = old;
        setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    }
    ~StateHome()
    {
        if (saved_)
            setenv("XDG_STATE_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    std::string folder() const { return state_.path("nimbrel"); }

private:
    TempDir state_;
    std::optional<std::string> saved_;
};

class JournalTest : public ::testing::Test {
protected:
    StateHome state;
    TempDir site;

    // What every command does: the intent flushed first, then the rename.
    static void renameRecorded(Recorder& recorder, TempDir& folder, const std::string& from,
                               const std::string& to)
    {
        RenameFolder in(parentOf(folder.path(from)));
        RenameRun run(&recorder, {{&in, lastNameOf(from), lastNameOf(to)}});
        ASSERT_TRUE(run.recordAhead());
        ASSERT_FALSE(run.renameNext());
    }
    void renameRecorded(Recorder& recorder, const std::string& from, const std::string& to)
    {
        renameRecorded(recorder, site, from, to);
    }
    // The intents of renames inside `folder`, made durable, none of them made yet.
    static std::unique_ptr<RenameRun> renamesRecorded(
        Recorder& recorder, RenameFolder& folder,
        const std::vector<std::pair<std::string, std::string>>& names)
    {
        std::vector<NameChange> changes;
        for (const auto& [from, to] : names)
            changes.push_back({&folder, from, to});
        auto run = std::make_unique<RenameRun>(&recorder, std::move(changes));
        EXPECT_TRUE(run->recordAhead());
        return run;
    }
    // The page's intent recorded as the run records it when the page cannot be kept as a
    // link (it has a link elsewhere too): its bytes copied into the journal.
    void rewriteRecorded(Recorder& recorder, const std::string& page, const std::string& text)
    {
        const TempDir elsewhere;
        ASSERT_EQ(::link(site.path(page).c_str(), elsewhere.path("twin").c_str()), 0);
        ASSERT_EQ(replaceRecorded(recorder, page, text), Recorder::Kept::Copied);
    }
    static Recorder::Kept willReplace(Recorder& recorder, const std::string& path,
                                      std::string_view original, std::string_view replacement,
                                      const Recorder::Stamp& stamp)
    {
        return recorder.willReplace(path, &original, Recorder::Fingerprint::of(original),
                                    Recorder::Fingerprint::of(replacement), stamp);
    }
    std::string journalFile(const RunSummary& run) const
    {
        return state.folder() + "/" + run.id + ".journal";
    }
    std::string keptFolder(const RunSummary& run) const
    {
        return state.folder() + "/" + run.id + ".pages";
    }
    static Recorder::Stamp stampOf(const std::string& path)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return {static_cast<std::uint64_t>(st.st_size),
                std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                static_cast<std::uint64_t>(st.st_ino)};
    }
    // What site mode does: the intent (the old file kept) flushed first, then a new file
    // renamed over the page.
    Recorder::Kept replaceRecorded(Recorder& recorder, const std::string& page,
                                   const std::string& text)
    {
        const std::string original = site.read(page);
        const Recorder::Kept kept =
            willReplace(recorder, site.path(page), original, text, stampOf(site.path(page)));
        if (kept == Recorder::Kept::Linked || kept == Recorder::Kept::Copied) {
            EXPECT_TRUE(recorder.flush());
            replaceByRename(page, text);
        }
        return kept;
    }
    void replaceByRename(const std::string& page, const std::string& text)
    {
        site.createFile(page + ".new", text);
        EXPECT_EQ(::rename(site.path(page + ".new").c_str(), site.path(page).c_str()), 0);
    }
    static std::size_t sizeOf(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    }
};

TEST_F(JournalTest, RoundTripGivesBackNamesAndPagesByteForByte)
{
    const std::string page = "<a href=\"Docs/Intro.HTML\">\r\nx\xe9\0y</a>"s;
    site.createFile("Index.HTML", page);
    ::chmod(site.path("Index.HTML").c_str(), 0640);
    site.createFile("Docs/Intro.HTML", "intro");
    site.createFile("Docs/Sub/A.TXT", "a");
    {
        Recorder recorder(site.path(), "Make Site Case Safe");
        ASSERT_TRUE(recorder.on()) << recorder.problem();
        rewriteRecorded(recorder, "Index.HTML", "<a href=\"docs/intro.html\">\r\nx\xe9\0y</a>"s);
        // Children before parents, each named as it is when it is renamed.
        renameRecorded(recorder, "Docs/Sub/A.TXT", "Docs/Sub/a.txt");
        renameRecorded(recorder, "Docs/Sub", "Docs/sub");
        renameRecorded(recorder, "Docs/Intro.HTML", "Docs/intro.html");
        renameRecorded(recorder, "Docs", "docs");
        renameRecorded(recorder, "Index.HTML", "index.html");
    }
    EXPECT_EQ(site.names(), (std::vector<std::string>{"docs", "index.html"}));

    // The folder however it is spelled.
    for (const std::string& spelling : {site.path(), site.path() + "/", site.path() + "/./"}) {
        const auto run = lastRun(spelling);
        ASSERT_TRUE(run) << spelling;
        EXPECT_EQ(run->command, "Make Site Case Safe");
        EXPECT_EQ(run->folder, site.path());
        EXPECT_EQ(run->renames, 5u);
        EXPECT_EQ(run->rewrites, 1u);
        EXPECT_TRUE(run->finished);
        EXPECT_TRUE(run->recorded);
    }

    std::vector<std::size_t> steps;
    const UndoResult undone =
        undoRun(*lastRun(site.path()), {[&](std::size_t done, std::size_t total) {
                                            steps.push_back(done);
                                            EXPECT_EQ(total, 6u);
                                        },
                                        {}});
    EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
    EXPECT_EQ(undone.renamesReverted, 5u);
    EXPECT_EQ(undone.pagesRestored, 1u);
    EXPECT_EQ(steps.size(), 6u);
    EXPECT_EQ(site.names(), (std::vector<std::string>{"Docs", "Index.HTML"}));
    EXPECT_EQ(site.names("Docs"), (std::vector<std::string>{"Intro.HTML", "Sub"}));
    EXPECT_EQ(site.names("Docs/Sub"), (std::vector<std::string>{"A.TXT"}));
    EXPECT_EQ(site.read("Index.HTML"), page);
    struct stat st;
    ASSERT_EQ(::stat(site.path("Index.HTML").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(lastRun(site.path()));
}

TEST_F(JournalTest, ReplacedPagesAreKeptAsLinksAndUndoGivesThemBack)
{
    const std::string page(100000, 'x');
    site.createFile("Index.HTML", page);
    ::chmod(site.path("Index.HTML").c_str(), 0640);
    site.createFile("Docs/Intro.HTML", "intro");
    struct stat before {};
    ASSERT_EQ(::stat(site.path("Index.HTML").c_str(), &before), 0);
    {
        Recorder recorder(site.path(), "Make Site Case Safe");
        EXPECT_EQ(replaceRecorded(recorder, "Index.HTML", "new index"), Recorder::Kept::Linked);
        EXPECT_EQ(replaceRecorded(recorder, "Docs/Intro.HTML", "new intro"),
                  Recorder::Kept::Linked);
        renameRecorded(recorder, "Docs", "docs");
    }
    const auto run = lastRun(site.path());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->rewrites, 2u);
    EXPECT_EQ(run->renames, 1u);
    EXPECT_TRUE(run->finished);
    // The page's own file is in the run's folder, and its bytes are not in the journal.
    struct stat kept {};
    ASSERT_EQ(::stat((keptFolder(*run) + "/0").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino);
    EXPECT_LT(sizeOf(journalFile(*run)), 4096u);

    const UndoResult undone = undoRun(*run);
    EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
    EXPECT_EQ(undone.pagesRestored, 2u);
    EXPECT_EQ(site.read("Index.HTML"), page);
    EXPECT_EQ(site.read("Docs/Intro.HTML"), "intro");
    struct stat after {};
    ASSERT_EQ(::stat(site.path("Index.HTML").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_FALSE(lastRun(site.path()));
    EXPECT_NE(::access(keptFolder(*run).c_str(), F_OK), 0) << "kept pages outlive their undo";
}

TEST_F(JournalTest, APageThatIsNotTheFileReadIsNotKept)
{
    const struct {
        const char* what;
        void (*since)(TempDir&);  // after the page was read, before it is kept
        Recorder::Kept kept;
    } cases[] = {
        {"unchanged", [](TempDir&) {}, Recorder::Kept::Linked},
        {"written in place",
         [](TempDir& d) { std::ofstream(d.path("Page.HTML"), std::ios::app) << "more"; },
         Recorder::Kept::Changed},
        {"saved through a new file",
         [](TempDir& d) {
             d.createFile("Saved", "Old");
             ::rename(d.path("Saved").c_str(), d.path("Page.HTML").c_str());
         },
         Recorder::Kept::Changed},
        {"gone", [](TempDir& d) { ::unlink(d.path("Page.HTML").c_str()); },
         Recorder::Kept::Changed},
        // Its file could be changed through the other name after the page is replaced.
        {"with another link",
         [](TempDir& d) { ::link(d.path("Page.HTML").c_str(), d.path("Twin").c_str()); },
         Recorder::Kept::Copied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        folder.createFile("Page.HTML", "Old");
        // An mtime well in the past, so that a write now shows.
        const timespec past[2] = {{1000000, 0}, {1000000, 0}};
        ::utimensat(AT_FDCWD, folder.path("Page.HTML").c_str(), past, 0);
        const Recorder::Stamp stamp = stampOf(folder.path("Page.HTML"));
        {
            Recorder recorder(folder.path(), "c");
            c.since(folder);
            EXPECT_EQ(willReplace(recorder, folder.path("Page.HTML"), "Old", "New", stamp), c.kept);
        }
        const auto run = lastRun(folder.path());
        ASSERT_TRUE(run);
        EXPECT_EQ(run->rewrites, c.kept == Recorder::Kept::Changed ? 0u : 1u);
        EXPECT_EQ(::access((keptFolder(*run) + "/0").c_str(), F_OK) == 0,
                  c.kept == Recorder::Kept::Linked);
    }
}

TEST_F(JournalTest, AKeptPageWrittenIntoSinceIsNotPutBack)
{
    site.createFile("Page.HTML", "original");
    site.createFile("Other.HTML", "other");
    // An editor that had the old page open goes on writing into it after it was replaced.
    const int held = ::open(site.path("Page.HTML").c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    {
        Recorder recorder(site.path(), "c");
        EXPECT_EQ(replaceRecorded(recorder, "Page.HTML", "rewritten"), Recorder::Kept::Linked);
        EXPECT_EQ(replaceRecorded(recorder, "Other.HTML", "OTHER"), Recorder::Kept::Linked);
    }
    ASSERT_EQ(::pwrite(held, "ORIG", 4, 0), 4);
    ::close(held);
    const auto run = lastRun(site.path());
    const UndoResult undone = undoRun(*run);
    ASSERT_EQ(undone.problems.size(), 1u);
    EXPECT_NE(undone.problems[0].find(site.path("Page.HTML")), std::string::npos);
    EXPECT_NE(undone.problems[0].find("not the page as it was"), std::string::npos)
        << undone.problems[0];
    EXPECT_EQ(site.read("Page.HTML"), "rewritten");
    EXPECT_EQ(site.read("Other.HTML"), "other");
    // The run stays undoable with its kept pages: a second undo names only what is still
    // left, and a later run prunes nothing of it.
    ASSERT_TRUE(lastRun(site.path()));
    EXPECT_EQ(lastRun(site.path())->id, run->id);
    const UndoResult again = undoRun(*run);
    EXPECT_EQ(again.problems, undone.problems);
    EXPECT_EQ(again.pagesRestored, 0u);
    {
        Recorder next(site.path(), "next");
    }
    EXPECT_EQ(::access(keptFolder(*run).c_str(), F_OK), 0);
}

TEST_F(JournalTest, KilledRunWithKeptPagesIsUndone)
{
    site.createFile("A.HTML", "a");
    site.createFile("B.HTML", "b");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Recorder recorder(site.path(), "c");
        for (const char* page : {"A.HTML", "B.HTML"})
            willReplace(recorder, site.path(page), site.read(page), "new", stampOf(site.path(page)));
        recorder.flush();
        replaceByRename("A.HTML", "new");
        ::raise(SIGKILL);  // before B is replaced and before finish
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto run = lastRun(site.path());
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->finished);
    EXPECT_EQ(run->rewrites, 2u);
    const UndoResult undone = undoRun(*run);
    EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
    EXPECT_EQ(undone.pagesRestored, 1u);
    EXPECT_EQ(site.read("A.HTML"), "a");
    EXPECT_EQ(site.read("B.HTML"), "b");
    EXPECT_EQ(site.names(), (std::vector<std::string>{"A.HTML", "B.HTML"}));
}

// Each recorded run prunes the state folder: runs undone, runs beyond the newest 20 of a
// folder and runs older than 30 days go, with the pages they keep.
TEST_F(JournalTest, OldRunsArePrunedWithTheirKeptPages)
{
    auto entries = [&] {
        std::vector<std::string> names;
        if (DIR* listing = ::opendir(state.folder().c_str())) {
            while (const dirent* entry = ::readdir(listing))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            ::closedir(listing);
        }
        return names;
    };
    auto count = [&](const std::string& suffix) {
        std::size_t n = 0;
        for (const std::string& name : entries())
            n += name.size() > suffix.size()
                 && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        return n;
    };

    TempDir other, undone;
    undone.createFile("A");
    {
        Recorder recorder(undone.path(), "c");
        renameRecorded(recorder, undone, "A", "a");
    }
    ASSERT_TRUE(undoRun(*lastRun(undone.path())).ok());
    {
        Recorder recorder(other.path(), "c");
    }
    site.createFile("Page.HTML", "old");
    std::string firstId;
    {
        Recorder recorder(site.path(), "first");
        EXPECT_EQ(replaceRecorded(recorder, "Page.HTML", "new"), Recorder::Kept::Linked);
    }
    firstId = lastRun(site.path())->id;
    ASSERT_EQ(::access((state.folder() + "/" + firstId + ".pages").c_str(), F_OK), 0);
    for (std::size_t n = 1; n < kKeptRuns + 2; ++n) {
        Recorder recorder(site.path(), "run " + std::to_string(n));
    }
    // The site's newest 20 and the other folder's one; the undone run and the site's
    // oldest two are gone, the first with its kept page.
    EXPECT_EQ(count(".journal"), kKeptRuns + 1);
    EXPECT_EQ(count(".undone"), 0u);
    EXPECT_EQ(count(".pages"), 0u);
    EXPECT_EQ(lastRun(site.path())->command, "run 21");
    EXPECT_TRUE(lastRun(other.path()));

    // Kept pages whose journal is gone, and then 30 days later, everything.
    ASSERT_EQ(::mkdir((state.folder() + "/orphan.pages").c_str(), 0700), 0);
    pruneRuns(std::time(nullptr));
    EXPECT_EQ(count(".pages"), 0u);
    EXPECT_EQ(count(".journal"), kKeptRuns + 1);
    pruneRuns(std::time(nullptr) + (kKeptDays + 1) * 24 * 60 * 60);
    // Only the folder of the runs' locks stays.
    EXPECT_EQ(entries(), std::vector<std::string>{"locks"});
    EXPECT_FALSE(lastRun(site.path()));
}

TEST_F(JournalTest, JournalLivesInThePrivateStateFolder)
{
    site.createFile("A");
    {
        Recorder recorder(site.path(), "c");
        renameRecorded(recorder, "A", "a");
    }
    EXPECT_EQ(site.names(), std::vector<std::string>{"a"});
    struct stat st;
    ASSERT_EQ(::stat(state.folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(lastRun(site.path()));
    EXPECT_EQ(::access(journalFile(*lastRun(site.path())).c_str(), F_OK), 0);
}

TEST_F(JournalTest, TornLastRecordIsIgnoredAndTheRestUndone)
{
    site.createFile("A");
    site.createFile("B");
    site.createFile("C");
    {
        Recorder recorder(site.path(), "c");
        renameRecorded(recorder, "A", "a");
        renameRecorded(recorder, "B", "b");
        renameRecorded(recorder, "C", "c");
    }
    const auto run = lastRun(site.path());
    ASSERT_TRUE(run);
    // Cut into the finish record and the last rename.
    struct stat st;
    ASSERT_EQ(::stat(journalFile(*run).c_str(), &st), 0);
    ASSERT_EQ(::truncate(journalFile(*run).c_str(), st.st_size - 30), 0);

    const auto torn = lastRun(site.path());
    ASSERT_TRUE(torn);
    EXPECT_EQ(torn->renames, 2u);
    EXPECT_FALSE(torn->finished);
    const UndoResult undone = undoRun(*torn);
    EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
    EXPECT_EQ(site.names(), (std::vector<std::string>{"A", "B", "c"}));
}

TEST_F(JournalTest, KilledRunIsUndone)
{
    site.createFile("Page.HTML", "Old");
    site.createFile("Dir/File.TXT");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Recorder recorder(site.path(), "c");
        willReplace(recorder, site.path("Page.HTML"), "Old", "New", stampOf(site.path("Page.HTML")));
        RenameFolder dir(site.path("Dir")), top(site.path());
        RenameRun run(&recorder, {{&dir, "File.TXT", "file.txt"}, {&top, "Dir", "dir"}});
        run.recordAhead();
        replaceByRename("Page.HTML", "New");
        run.renameNext();
        ::raise(SIGKILL);  // before the folder is renamed and before finish
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto run = lastRun(site.path());
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->finished);
    EXPECT_EQ(run->renames, 2u);
    EXPECT_EQ(run->rewrites, 1u);
    const UndoResult undone = undoRun(*run);
    EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
    EXPECT_EQ(undone.renamesReverted, 1u);  // the folder's rename never happened
    EXPECT_EQ(site.read("Page.HTML"), "Old");
    EXPECT_EQ(site.names("Dir"), std::vector<std::string>{"File.TXT"});
    EXPECT_FALSE(lastRun(site.path()));
}

TEST_F(JournalTest, IntentsNotCarriedOutAreSkipped)
{
    site.createFile("A");
    site.createFile("B", "b");
    {
        Recorder recorder(site.path(), "c");
        ASSERT_EQ(willReplace(recorder, site.path("B"), "b", "B", stampOf(site.path("B"))),
                  Recorder::Kept::Linked);
        RenameFolder folder(site.path());
        renamesRecorded(recorder, folder, {{"A", "a"}});
    }
    const UndoResult undone = undoRun(*lastRun(site.path()));
    EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
    EXPECT_EQ(undone.renamesReverted, 0u);
    EXPECT_EQ(undone.pagesRestored, 0u);
    EXPECT_EQ(site.names(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(JournalTest, PageChangedSinceIsLeftAndReported)
{
    site.createFile("Page.HTML", "original");
    site.createFile("Other.HTML", "other");
    {
        Recorder recorder(site.path(), "c");
        rewriteRecorded(recorder, "Page.HTML", "rewritten");
        rewriteRecorded(recorder, "Other.HTML", "OTHER");
    }
    std::ofstream(site.path("Page.HTML"), std::ios::trunc) << "edited by hand";
    const UndoResult undone = undoRun(*lastRun(site.path()));
    ASSERT_EQ(undone.problems.size(), 1u);
    EXPECT_NE(undone.problems[0].find(site.path("Page.HTML")), std::string::npos);
    EXPECT_NE(undone.problems[0].find("changed since"), std::string::npos);
    EXPECT_EQ(site.read("Page.HTML"), "edited by hand");
    EXPECT_EQ(site.read("Other.HTML"), "other");
    EXPECT_EQ(undone.pagesRestored, 1u);
    EXPECT_EQ(site.names(), (std::vector<std::string>{"Other.HTML", "Page.HTML"}));
}

TEST_F(JournalTest, EntryMovedSinceIsReported)
{
    struct Case {
        const char* what;
        void (*since)(TempDir&);
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"gone", [](TempDir& d) { ::rename(d.path("a").c_str(), d.path("elsewhere").c_str()); },
         {"elsewhere"}},
        {"another entry in its place",
         [](TempDir& d) {
             ::rename(d.path("a").c_str(), d.path("elsewhere").c_str());
             d.createFile("a");
         },
         {"a", "elsewhere"}},
        {"old name taken again", [](TempDir& d) { d.createFile("A"); }, {"A", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        folder.createFile("A");
        {
            Recorder recorder(folder.path(), "c");
            renameRecorded(recorder, folder, "A", "a");
        }
        c.since(folder);
        const UndoResult undone = undoRun(*lastRun(folder.path()));
        ASSERT_EQ(undone.problems.size(), 1u);
        EXPECT_NE(undone.problems[0].find(folder.path("a")), std::string::npos)
            << undone.problems[0];
        EXPECT_EQ(undone.renamesReverted, 0u);
        EXPECT_EQ(folder.names(), c.after);
    }
}

TEST_F(JournalTest, UndoTwiceGivesTheRunBefore)
{
    site.createFile("A");
    site.createFile("B");
    {
        Recorder first(site.path(), "first");
        renameRecorded(first, "A", "a");
    }
    {
        Recorder second(site.path(), "second");
        renameRecorded(second, "B", "b");
    }
    TempDir elsewhere;
    {
        Recorder other(elsewhere.path(), "elsewhere");
    }
    ASSERT_EQ(lastRun(site.path())->command, "second");
    EXPECT_TRUE(undoRun(*lastRun(site.path())).ok());
    EXPECT_EQ(site.names(), (std::vector<std::string>{"B", "a"}));
    ASSERT_EQ(lastRun(site.path())->command, "first");
    EXPECT_TRUE(undoRun(*lastRun(site.path())).ok());
    EXPECT_EQ(site.names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(lastRun(site.path()));
    EXPECT_TRUE(lastRun(elsewhere.path()));
}

TEST_F(JournalTest, CancelledUndoCanBeRunAgain)
{
    for (const char* name : {"A", "B", "C"})
        site.createFile(name);
    {
        Recorder recorder(site.path(), "c");
        for (const std::string name : {"A", "B", "C"})
            renameRecorded(recorder, name, std::string(1, static_cast<char>(name[0] + 32)));
    }
    std::size_t steps = 0;
    const UndoResult stopped = undoRun(*lastRun(site.path()),
                                       {[&](std::size_t, std::size_t) { ++steps; },
                                        [&] { return steps == 1; }});
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.ok());
    EXPECT_EQ(site.names(), (std::vector<std::string>{"C", "a", "b"}));

    const auto again = lastRun(site.path());
    ASSERT_TRUE(again);
    const UndoResult finished = undoRun(*again);
    EXPECT_TRUE(finished.ok()) << ::testing::PrintToString(finished.problems);
    EXPECT_EQ(finished.renamesReverted, 2u);
    EXPECT_EQ(site.names(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(lastRun(site.path()));
}

TEST_F(JournalTest, UnwritableStateFolderLeavesTheRunGoingButNotUndoable)
{
    site.createFile("A");
    {
        Recorder earlier(site.path(), "earlier");
        renameRecorded(earlier, "A", "a");
    }
    // A state path below a regular file cannot be made, even by root.
    TempDir blocked;
    const std::string file = blocked.createFile("file");
    setenv("XDG_STATE_HOME", (file + "/state").c_str(), 1);

    Recorder recorder(site.path(), "Change Files To Lower case");
    EXPECT_FALSE(recorder.on());
    EXPECT_FALSE(recorder.problem().empty());
    Recorder::RenameIntent intent;
    EXPECT_FALSE(recorder.willRename(site.path(), "a", "b", 0, 0, intent));
    EXPECT_EQ(willReplace(recorder, site.path("a"), "", "x", stampOf(site.path("a"))),
              Recorder::Kept::Failed);
    EXPECT_FALSE(recorder.flush());
    recorder.finish();

    const auto run = lastRun(site.path());
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->recorded);
    EXPECT_EQ(run->command, "Change Files To Lower case");
    EXPECT_EQ(run->problem, recorder.problem());
    const UndoResult undone = undoRun(*run);
    EXPECT_FALSE(undone.ok());
    ASSERT_EQ(undone.problems.size(), 1u);
    EXPECT_NE(undone.problems[0].find("cannot be undone"), std::string::npos);
    EXPECT_EQ(site.names(), std::vector<std::string>{"a"});

    // A later run that is recorded is the last run again.
    setenv("XDG_STATE_HOME", (blocked.path() + "/state").c_str(), 1);
    {
        Recorder later(site.path(), "later");
        EXPECT_TRUE(later.on());
    }
    EXPECT_TRUE(lastRun(site.path())->recorded);
}

// The renames of a run: their intents recorded first, a rename that fails noted, so that
// undo neither looks for it nor reports it; a name kept as it is records nothing.
TEST_F(JournalTest, TheRenameInARunRecordsItsIntentFirst)
{
    site.createFile("A.TXT");
    site.createFile("B.TXT");
    site.createFile("C.TXT");
    site.createFile("c.txt");  // C.TXT cannot take its lower-case name
    site.createFile("d.txt");
    {
        Recorder recorder(site.path(), "Change Files To Lower case");
        RenameFolder folder(site.path());
        RenameRun run(&recorder, {{&folder, "A.TXT", "a.txt"},
                                  {&folder, "C.TXT", "c.txt"},
                                  {&folder, "d.txt", "d.txt"},
                                  {&folder, "B.TXT", "b.txt"}});
        EXPECT_FALSE(run.renameNext());
        EXPECT_TRUE(run.renameNext());
        EXPECT_FALSE(run.renameNext());
        EXPECT_FALSE(run.renameNext());
        EXPECT_TRUE(run.atEnd());
    }
    const auto run = lastRun(site.path());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->renames, 2u);
    const UndoResult undone = undoRun(*run);
    EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
    EXPECT_EQ(undone.renamesReverted, 2u);
    EXPECT_EQ(site.names(),
              (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "c.txt", "d.txt"}));
}

// One run at a time: a second run on the folder, inside it or above it is refused with the
// folder and the command that holds it; a folder beside it is not. The lock of a process
// that died is taken over.
TEST_F(JournalTest, OneRunAtATimePerFolder)
{
    const std::string inner = site.createDir("Docs/Guide");
    const std::string beside = TempDir().path();
    {
        FolderLock running(site.path("Docs"), "Make Site Case Safe");
        ASSERT_FALSE(running.refused()) << running.refusal();
        for (const std::string& folder : {site.path("Docs"), inner, site.path()}) {
            const FolderLock second(folder, "Change ALL To Lower case");
            EXPECT_TRUE(second.refused()) << folder;
            EXPECT_NE(second.refusal().find(site.path("Docs")), std::string::npos)
                << second.refusal();
            EXPECT_NE(second.refusal().find("\"Make Site Case Safe\""), std::string::npos)
                << second.refusal();
        }
        EXPECT_FALSE(FolderLock(site.path("Images"), "x").refused());
        EXPECT_FALSE(FolderLock(beside, "x").refused());

        // An undo of a run over the folder waits for no one: it is refused at once.
        site.createFile("Docs/A");
        {
            Recorder recorder(site.path("Docs"), "c");
            renameRecorded(recorder, "Docs/A", "Docs/a");
        }
        const UndoResult refused = undoRun(*lastRun(site.path("Docs")));
        EXPECT_TRUE(refused.refused);
        EXPECT_EQ(site.names("Docs"), (std::vector<std::string>{"Guide", "a"}));
    }
    EXPECT_TRUE(undoRun(*lastRun(site.path("Docs"))).ok());

    // A process that holds the lock and is killed lets it go.
    const pid_t child = ::fork();
    if (child == 0) {
        const FolderLock held(site.path(), "killed");
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(FolderLock(site.path(), "next").refused());
}

// A page's new file made under the journal's temporary name and never put in place (a run
// killed in between): undo removes it, and the page keeps its original bytes.
TEST_F(JournalTest, ANewPageFileLeftByAKilledRunIsRemoved)
{
    site.createFile("Page.HTML", "old");
    {
        Recorder recorder(site.path(), "Make Site Case Safe");
        const std::string temporary = recorder.temporaryName();
        // Keeping the page's own file needs no bytes at hand.
        EXPECT_EQ(recorder.willReplace(site.path("Page.HTML"), nullptr,
                                       Recorder::Fingerprint::of("old"),
                                       Recorder::Fingerprint::of("new"),
                                       stampOf(site.path("Page.HTML")), temporary),
                  Recorder::Kept::Linked);
        ASSERT_TRUE(recorder.flush());
        site.createFile(temporary, "new");
    }
    const UndoResult undone = undoRun(*lastRun(site.path()));
    EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
    EXPECT_EQ(site.names(), std::vector<std::string>{"Page.HTML"});
    EXPECT_EQ(site.read("Page.HTML"), "old");
}

// A case-only rename through a temporary name stopped half-way (killed, or the way back
// taken by another entry): the temporary name is the journal's, so undo finds the entry
// there and puts it back, or names the temporary name where the old name is taken.
TEST_F(JournalTest, AnEntryLeftUnderItsTemporaryNameIsPutBackOrNamed)
{
    for (const bool oldNameTaken : {false, true}) {
        TempDir folder;
        folder.createFile("README.TXT", "ours");
        std::string temporary;
        {
            Recorder recorder(folder.path(), "Change Files To Lower case");
            RenameFolder in(folder.path());
            const auto run = renamesRecorded(recorder, in, {{"README.TXT", "readme.txt"}});
            // The rename routine's first move, to the temporary name the journal gave.
            temporary = ".nimbrel-" + recorder.id() + "-0";
            ASSERT_FALSE(renameNoReplace(folder.path("README.TXT"), folder.path(temporary)));
        }
        if (oldNameTaken)
            folder.createFile("README.TXT", "theirs");
        const UndoResult undone = undoRun(*lastRun(folder.path()));
        if (oldNameTaken) {
            ASSERT_EQ(undone.problems.size(), 1u);
            EXPECT_NE(undone.problems[0].find(folder.path(temporary)), std::string::npos)
                << undone.problems[0];
            EXPECT_EQ(folder.read(temporary), "ours");
            EXPECT_EQ(folder.read("README.TXT"), "theirs");
        } else {
            EXPECT_TRUE(undone.ok()) << ::testing::PrintToString(undone.problems);
            EXPECT_EQ(folder.names(), std::vector<std::string>{"README.TXT"});
            EXPECT_EQ(folder.read("README.TXT"), "ours");
        }
    }
}

}  // namespace
}  // namespace nimbrel::journal
