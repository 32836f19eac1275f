// The text viewer against real temporary folders, without a window: open, the prompt's two
// clicks, the save dialogue's answers, the clear action and what happens when saving or
// jumping to the program folder fails.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/support/doubles.h"
#include "tests/support/temp_dir.h"
#include "viewer/viewer.h"

namespace nimbrel {
namespace {

using test::Rig;
using test::TempDir;

const std::string kLower = "Covert ALL text to lower case?";
const std::string kSave = "Click this again to save these changes!";
const std::string kHint = "Click a file ONCE, then on the menu, select Open File to view.";
const std::string kCannotDisplay =
    "This is a large file or a Binary file. I can not display this file in the text box. "
    "Please try that operation again. HTML and TXT files are best.";

// Scripted message boxes that also run a hook as each box shows, to look at the window
// and the process while the user reads it.
class WatchingMessages : public test::ScriptedMessages {
public:
    std::function<void()> onShow;
    int show(const std::string& text, Buttons buttons,
             const std::optional<std::string>& title = std::nullopt) override
    {
        if (onShow)
            onShow();
        return ScriptedMessages::show(text, buttons, title);
    }
};

int openDescriptors()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

// Makes a file or folder refuse writes: through its permission bits for a normal user,
// through the immutable attribute for root, whom permission bits do not stop. Undone when
// it goes.
class ReadOnly {
public:
    explicit ReadOnly(std::string path) : path_(std::move(path))
    {
        if (geteuid() != 0) {
            struct stat st {};
            if (stat(path_.c_str(), &st) == 0 && chmod(path_.c_str(), st.st_mode & 0555) == 0) {
                mode_ = st.st_mode & 07777;
                refusal_ = EACCES;
            }
        } else if (setImmutable(true)) {
            refusal_ = EPERM;
        }
    }
    ~ReadOnly()
    {
        if (refusal_ == EACCES)
            chmod(path_.c_str(), mode_);
        else if (refusal_ == EPERM)
            setImmutable(false);
    }
    // The errno a write meets; 0 when the entry could not be made read-only here.
    int refusal() const { return refusal_; }

private:
    bool setImmutable(bool on)
    {
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return ok;
    }
    std::string path_;
    mode_t mode_ = 0;
    int refusal_ = 0;
};

// A work folder that stands for a drive, a program folder, the test doubles and a viewer.
struct ViewerRig {
    TempDir program;
    TempDir work;
    Rig rig{{{"/", ""}, {work.path(), "WORK"}}, program.path()};
    WatchingMessages messages;
    Context ctx{messages,      rig.sound,   rig.clock,   rig.pointer,
                rig.launcher,  rig.folders, rig.surface, rig.state};
    Viewer viewer;

    explicit ViewerRig(std::size_t capacity = Viewer::kTextCapacity) : viewer(ctx, capacity)
    {
        lists().setTreePath(work.path());
    }
    ~ViewerRig()
    {
        if (chdir("/") != 0) {
        }
    }

    Lists& lists() { return rig.surface.lists(); }
    test::FakeSurface& surface() { return rig.surface; }
    std::string click() const { return program.path() + "/click.wav"; }

    // Shows `folder` in the lists and selects `name`, as a click in the file list does.
    void select(const std::string& folder, const std::string& name)
    {
        ASSERT_FALSE(lists().setTreePath(folder));
        for (std::size_t i = 0; i < lists().fileCount(); ++i)
            if (lists().fileEntry(i) == name)
                lists().selectFile(static_cast<int>(i));
        ASSERT_EQ(lists().selectedFileName(), name);
    }
    // Puts `contents` into work/`name`, selects it and opens it.
    void load(const std::string& name, const std::string& contents)
    {
        work.createFile(name, contents);
        select(work.path(), name);
        viewer.openfile_Click();
    }
    void expectIdle()
    {
        EXPECT_EQ(surface().text(), kHint);
        EXPECT_FALSE(surface().promptVisible());
        EXPECT_EQ(surface().promptCaption(), kLower);
    }
};

TEST(ViewerOpen, LoadsTheSelectedFileAndOffersToLower)
{
    ViewerRig v;
    v.load("Two.txt", "FIRST line\r\nSecond LINE");
    EXPECT_EQ(v.surface().text(), "FIRST line\r\nSecond LINE\r\n");
    EXPECT_TRUE(v.surface().promptVisible());
    EXPECT_EQ(v.surface().promptCaption(), kLower);
    EXPECT_EQ(v.viewer.encoding(), TextEncoding::Utf8);
    EXPECT_EQ(v.rig.sound.played, std::vector<std::string>{v.click()});
    EXPECT_TRUE(v.messages.shown.empty());

    // An empty file empties the text box.
    v.load("empty.txt", "");
    EXPECT_EQ(v.surface().text(), "");
    EXPECT_TRUE(v.surface().promptVisible());
}

// Every way the open fails shows the one message (OK and Cancel, the program's title),
// with the file already closed, and leaves text1 as it was. The prompt shows once the file
// was opened.
TEST(ViewerOpen, FailuresShowTheMessageAndKeepTheText)
{
    const struct {
        const char* what;
        std::function<void(ViewerRig&)> setup;
        bool promptShown;
    } cases[] = {
        {"nothing selected",
         [](ViewerRig& v) {
             v.work.createFile("a.txt", "A");
             v.select(v.work.path(), "a.txt");
             v.lists().selectFile(-1);
         },
         false},
        {"selected file gone",
         [](ViewerRig& v) {
             v.work.createFile("gone.txt", "A");
             v.select(v.work.path(), "gone.txt");
             unlink(v.work.path("gone.txt").c_str());
         },
         false},
        {"file over the capacity",
         [](ViewerRig& v) {
             v.work.createFile("big.htm", std::string(1025, 'x'));
             v.select(v.work.path(), "big.htm");
         },
         true},
        {"windows-1252 text that grows past the capacity",
         [](ViewerRig& v) {
             v.work.createFile("accents.txt", std::string(600, '\xE9'));
             v.select(v.work.path(), "accents.txt");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerRig v(1024);
        v.surface().setText("before");
        c.setup(v);
        const int descriptors = openDescriptors();
        int descriptorsAtMessage = -1;
        v.messages.onShow = [&] { descriptorsAtMessage = openDescriptors(); };

        v.viewer.openfile_Click();

        ASSERT_EQ(v.messages.texts(), std::vector<std::string>{kCannotDisplay});
        EXPECT_EQ(v.messages.shown[0].buttons, Buttons::OkCancel);
        EXPECT_FALSE(v.messages.shown[0].title.has_value());
        EXPECT_EQ(descriptorsAtMessage, descriptors);
        EXPECT_EQ(v.surface().text(), "before");
        EXPECT_EQ(v.surface().promptVisible(), c.promptShown);
        EXPECT_EQ(v.surface().promptCaption(), kLower);
    }
}

TEST(ViewerPrompt, FirstClickLowersSecondClickSaves)
{
    ViewerRig v;
    v.load("Page.HTM", "<P>Hello WORLD 42, ÉTÉ</P>");
    const auto programBefore = v.program.names();

    v.viewer.Label9_Click();
    EXPECT_EQ(v.surface().text(), "<p>hello world 42, été</p>\r\n");
    EXPECT_EQ(v.surface().promptCaption(), kSave);
    EXPECT_TRUE(v.surface().promptVisible());
    EXPECT_EQ(v.program.names(), programBefore);  // nothing written yet
    EXPECT_TRUE(v.messages.shown.empty());

    // An open while lowered keeps the state: the next click saves the new text unlowered.
    v.load("Other.TXT", "KEEP Case");
    EXPECT_EQ(v.surface().text(), "KEEP Case\r\n");
    EXPECT_EQ(v.surface().promptCaption(), kSave);
    v.messages.answers = {kAnswerYes, kAnswerOk, kAnswerNo};
    v.viewer.Label9_Click();
    EXPECT_EQ(v.program.read("Other.TXT"), "KEEP Case\r\n\r\n");
    v.expectIdle();
}

TEST(ViewerSave, YesThenYesSavesClearsAndJumpsToTheProgramFolder)
{
    ViewerRig v;
    v.load("Index.HTML", "<HTML>\r\nTITLE");
    v.viewer.Label9_Click();
    v.rig.sound.played.clear();
    v.rig.clock.waited = 0;
    v.surface().texts.clear();

    v.messages.answers = {kAnswerYes, kAnswerOk, kAnswerYes};
    v.viewer.Label9_Click();

    const std::string prog = v.program.path();
    const std::string copy = prog + "/Index.HTML";
    ASSERT_EQ(v.messages.texts(),
              (std::vector<std::string>{
                  "Save the lowered case text file as  " + copy + " ?",
                  "The lowered case file was saved as " + copy + " in the " + prog +
                      " directory. You now have the option of copying it over the original, or "
                      "deleteting it.",
                  "Jump to " + prog + " ?"}));
    EXPECT_EQ(v.messages.shown[0].buttons, Buttons::YesNo);
    EXPECT_EQ(v.messages.shown[1].buttons, Buttons::Ok);
    EXPECT_EQ(v.messages.shown[2].buttons, Buttons::YesNo);
    // The loaded text ended in a line end already: the copy ends in two.
    EXPECT_EQ(v.program.read("Index.HTML"), "<html>\r\ntitle\r\n\r\n");
    EXPECT_EQ(v.program.names(), std::vector<std::string>{"Index.HTML"});  // no temporary left
    EXPECT_EQ(v.work.read("Index.HTML"), "<HTML>\r\nTITLE");

    // The clear action ran: a blank, the waits, the hint, Label5's border on and off.
    EXPECT_EQ(v.surface().texts, (std::vector<std::string>{" ", kHint}));
    EXPECT_NEAR(v.rig.clock.waited, 0.54, 1e-9);
    EXPECT_EQ(v.surface().borders, (std::vector<std::pair<int, bool>>{{5, true}, {5, false}}));
    v.expectIdle();

    EXPECT_EQ(v.lists().treePath(), prog);
    EXPECT_EQ(v.lists().filePath(), prog);
    EXPECT_EQ(v.lists().files(), std::vector<std::string>{"Index.HTML"});
    EXPECT_EQ(v.rig.folders.currentFolder(), prog);
    // Prompt click, save question, confirmation, clear, and the jump's sound without a name.
    ASSERT_EQ(v.rig.sound.played.size(), 5u);
    EXPECT_EQ(v.rig.sound.played[0], v.click());
    EXPECT_EQ(v.rig.sound.played[3], v.click());
    EXPECT_EQ(v.rig.sound.played[4], "");
}

// Which click each step plays: the program folder's (ClickSound: the prompt click, the
// clear action), the one looked up from the current folder (ClickSoundByName: the save
// question, the confirmation, the end of No), and the jump's request without a name.
TEST(ViewerSave, EachStepPlaysItsOwnClick)
{
    const struct {
        const char* what;
        std::vector<int> answers;
        std::vector<char> sounds;  // P program folder, N by name, 0 no name
    } cases[] = {
        {"Yes, then Yes", {kAnswerYes, kAnswerOk, kAnswerYes}, {'P', 'N', 'N', 'P', 0}},
        {"Yes, then No", {kAnswerYes, kAnswerOk, kAnswerNo}, {'P', 'N', 'N', 'P', 'N'}},
        {"No", {kAnswerNo}, {'P', 'N', 'P', 'N'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerRig v;
        v.load("a.txt", "ABC");
        v.viewer.Label9_Click();
        const std::string byName = joinPath(v.rig.folders.currentFolder(), "click.wav");
        ASSERT_NE(byName, v.click());
        v.rig.sound.played.clear();
        v.messages.answers.assign(c.answers.begin(), c.answers.end());

        v.viewer.Label9_Click();

        std::vector<std::string> expected;
        for (const char s : c.sounds)
            expected.push_back(s == 'P' ? v.click() : s == 'N' ? byName : "");
        EXPECT_EQ(v.rig.sound.played, expected);
    }
}

TEST(ViewerSave, YesThenNoSavesAndLeavesTheLists)
{
    ViewerRig v;
    v.load("a.txt", "ABC");
    v.viewer.Label9_Click();
    v.messages.answers = {kAnswerYes, kAnswerOk, kAnswerNo};
    v.viewer.Label9_Click();
    EXPECT_EQ(v.program.read("a.txt"), "abc\r\n\r\n");
    EXPECT_EQ(v.lists().treePath(), v.work.path());
    EXPECT_EQ(v.lists().filePath(), v.work.path());
    v.expectIdle();
}

TEST(ViewerSave, NoWritesNothingAndClears)
{
    ViewerRig v;
    v.load("a.txt", "ABC");
    v.viewer.Label9_Click();
    v.messages.answers = {kAnswerNo};
    v.viewer.Label9_Click();
    EXPECT_EQ(v.messages.shown.size(), 1u);
    EXPECT_TRUE(v.program.names().empty());
    v.expectIdle();
}

TEST(ViewerSave, SavingTwiceUnderOneNameReplacesTheFirstCopy)
{
    ViewerRig v;
    for (const std::string text : {"FIRST VERSION, LONGER", "SECOND"}) {
        v.load("notes.txt", text);
        v.viewer.Label9_Click();
        v.messages.shown.clear();
        v.messages.answers = {kAnswerYes, kAnswerOk, kAnswerNo};
        v.viewer.Label9_Click();
        EXPECT_EQ(v.messages.shown.size(), 3u);  // nothing asks about the existing copy
    }
    EXPECT_EQ(v.program.read("notes.txt"), "second\r\n\r\n");
    EXPECT_EQ(v.program.names(), std::vector<std::string>{"notes.txt"});
}

TEST(ViewerSave, ALoadedFileInTheProgramFolderIsReplacedByItsCopy)
{
    ViewerRig v;
    v.program.createFile("PAGE.HTM", "<B>Bold</B>");
    chmod(v.program.path("PAGE.HTM").c_str(), 0640);
    v.select(v.program.path(), "PAGE.HTM");
    v.viewer.openfile_Click();
    v.viewer.Label9_Click();
    v.messages.answers = {kAnswerYes, kAnswerOk, kAnswerNo};
    v.viewer.Label9_Click();
    EXPECT_EQ(v.program.read("PAGE.HTM"), "<b>bold</b>\r\n\r\n");
    EXPECT_EQ(v.program.names(), std::vector<std::string>{"PAGE.HTM"});
    struct stat st {};
    ASSERT_EQ(stat(v.program.path("PAGE.HTM").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the replaced file's permissions carry over
}

TEST(ViewerSave, TheCopyTakesTheNameSelectedWhenTheSaveStarts)
{
    ViewerRig v;
    v.work.createFile("other.txt");
    v.load("first.txt", "TEXT");
    v.viewer.Label9_Click();
    v.select(v.work.path(), "other.txt");
    v.messages.answers = {kAnswerYes, kAnswerOk, kAnswerNo};
    v.viewer.Label9_Click();
    EXPECT_EQ(v.program.names(), std::vector<std::string>{"other.txt"});
    EXPECT_EQ(v.program.read("other.txt"), "text\r\n\r\n");
}

// Load, lower, save: the copy differs from the file in its letters and in the line ends
// the text box adds, in whichever encoding the file came.
TEST(ViewerSave, TheCopyKeepsTheFilesEncodingByteForByte)
{
    const struct {
        const char* what;
        std::string file, copy;
        TextEncoding encoding;
        std::string shown;  // text1 after loading, where it says something
    } cases[] = {
        {"UTF-8 with accents", "Ça VA? ÉTÉ à PARIS\r\nNaïve ÅSA Ǆ", "ça va? été à paris\r\nnaïve åsa ǆ\r\n\r\n",
         TextEncoding::Utf8, ""},
        {"windows-1252 with accents and typographic quotes",
         "\x93QUOTED\x94 \xC9T\xC9 \x80 5 \x8A\x8C\x8E\x9F \x85\rNEXT\nSAME LINE",
         "\x93quoted\x94 \xE9t\xE9 \x80 5 \x9A\x9C\x9E\xFF \x85\r\nnext\nsame line\r\n\r\n",
         TextEncoding::Windows1252,
         "“QUOTED” ÉTÉ € 5 ŠŒŽŸ …\r\nNEXT\nSAME LINE\r\n"},
        {"the five undefined windows-1252 bytes", "A\x81" "B\x8D" "C\x8F" "D\x90" "E\x9D" "F\xC0\r\n",
         "a\x81" "b\x8D" "c\x8F" "d\x90" "e\x9D" "f\xE0\r\n\r\n", TextEncoding::Windows1252, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerRig v;
        v.load("file.txt", c.file);
        EXPECT_EQ(v.viewer.encoding(), c.encoding);
        if (!c.shown.empty()) {
            EXPECT_EQ(v.surface().text(), c.shown);
        }
        v.viewer.Label9_Click();
        v.messages.answers = {kAnswerYes, kAnswerOk, kAnswerNo};
        v.viewer.Label9_Click();
        EXPECT_EQ(v.messages.shown.size(), 3u);
        EXPECT_EQ(v.program.read("file.txt"), c.copy);
    }
}

TEST(ViewerSave, TextTheLoadedEncodingCannotHoldIsSavedAsUtf8)
{
    ViewerRig v;
    v.load("old.txt", "CAF\xC9");
    ASSERT_EQ(v.viewer.encoding(), TextEncoding::Windows1252);
    v.surface().setText("CAFÉ → BAR");  // typed by hand
    v.viewer.Label9_Click();
    v.messages.answers = {kAnswerYes, kAnswerOk, kAnswerOk, kAnswerNo};
    v.viewer.Label9_Click();
    const std::string copy = v.program.path() + "/old.txt";
    ASSERT_EQ(v.messages.shown.size(), 4u);
    EXPECT_EQ(v.messages.shown[1].text, "The text holds characters that windows-1252 cannot store, so " +
                                            copy + " was saved as UTF-8.");
    EXPECT_EQ(v.program.read("old.txt"), "café → bar\r\n");
}

// A save that fails says so with the path and the system's reason while the text is still
// in the box, writes nothing, keeps the copy that was there and ends Idle.
struct FailedSave {
    const char* what;
    // Breaks the save; may hand back a read-only guard to keep until the save is done.
    std::function<std::shared_ptr<ReadOnly>(ViewerRig&)> setup;
    std::string copyName;
    int error;             // 0: the read-only guard's refusal
    std::string existing;  // the copy there before, if any
};

void checkFailedSave(const FailedSave& c)
{
    SCOPED_TRACE(c.what);
    ViewerRig v;
    v.load("notes.txt", "KEEP THIS");
    v.viewer.Label9_Click();
    const auto guard = c.setup(v);
    const int error = c.error ? c.error : guard->refusal();
    ASSERT_NE(error, 0);
    struct stat st {};
    const bool programThere = stat(v.program.path().c_str(), &st) == 0;
    const auto namesBefore = programThere ? v.program.names() : std::vector<std::string>{};
    std::vector<std::string> textAtMessage;
    v.messages.onShow = [&] { textAtMessage.push_back(v.surface().text()); };
    v.messages.answers = {kAnswerYes, kAnswerOk};

    v.viewer.Label9_Click();

    const std::string copy = v.program.path() + "/" + c.copyName;
    ASSERT_EQ(v.messages.shown.size(), 2u);
    std::string expected = "The lowered case file could not be saved as " + copy + ": " +
                           std::strerror(error) + " (error " + std::to_string(error) + ").";
    if (c.copyName.empty())
        expected += " No file is selected in the file list.";
    expected += " Nothing was written; the text box will now be cleared.";
    EXPECT_EQ(v.messages.shown[1].text, expected);
    EXPECT_EQ(v.messages.shown[1].buttons, Buttons::Ok);
    EXPECT_EQ(textAtMessage[1], "keep this\r\n");
    v.expectIdle();
    if (programThere) {
        EXPECT_EQ(v.program.names(), namesBefore);
    }
    if (!c.existing.empty()) {
        EXPECT_EQ(v.program.read("notes.txt"), c.existing);
    }
}

TEST(ViewerSave, AFailedSaveReportsWritesNothingAndEndsIdle)
{
    const FailedSave cases[] = {
        {"nothing selected",
         [](ViewerRig& v) {
             v.lists().selectFile(-1);
             return nullptr;
         },
         "", EISDIR, ""},
        {"a folder has the copy's name",
         [](ViewerRig& v) {
             v.program.createDir("notes.txt");
             return nullptr;
         },
         "notes.txt", EISDIR, ""},
        {"program folder gone",
         [](ViewerRig& v) {
             rmdir(v.program.path().c_str());
             return nullptr;
         },
         "notes.txt", ENOENT, ""},
        // Read-only for everyone, root included, whom permission bits do not stop.
        {"existing copy that nobody may write",
         [](ViewerRig& v) {
             v.program.createFile("notes.txt", "OLD COPY");
             chmod(v.program.path("notes.txt").c_str(), 0444);
             return nullptr;
         },
         "notes.txt", EACCES, "OLD COPY"},
    };
    for (const auto& c : cases)
        checkFailedSave(c);
}

TEST(ViewerSave, AReadOnlyCopyOrProgramFolderIsNotWritten)
{
    {
        TempDir probe;
        if (ReadOnly(probe.path()).refusal() == 0)
            GTEST_SKIP() << "this process can make nothing read-only (root without the right "
                            "to set the immutable attribute)";
    }
    const FailedSave cases[] = {
        {"read-only existing copy",
         [](ViewerRig& v) {
             v.program.createFile("notes.txt", "OLD COPY");
             return std::make_shared<ReadOnly>(v.program.path("notes.txt"));
         },
         "notes.txt", 0, "OLD COPY"},
        {"read-only program folder",
         [](ViewerRig& v) {
             v.program.createFile("notes.txt", "OLD COPY");
             return std::make_shared<ReadOnly>(v.program.path());
         },
         "notes.txt", 0, "OLD COPY"},
    };
    for (const auto& c : cases)
        checkFailedSave(c);
}

// A viewed file named like one of the program folder's own files: the copy would replace
// it, so the save is refused, says which file, and leaves the program folder as it was.
TEST(ViewerSave, ACopyNamedLikeOneOfTheProgramsOwnFilesIsRefused)
{
    std::string executable(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", executable.data(), executable.size() - 1);
    ASSERT_GT(n, 0);
    executable.resize(static_cast<std::size_t>(n));
    executable = executable.substr(executable.rfind('/') + 1);
    for (const std::string& name :
         std::vector<std::string>{"click.wav", "LICENSE.txt", "nimbrel", "Click.WAV", executable}) {
        SCOPED_TRACE(name);
        ViewerRig v;
        for (const char* own : {"click.wav", "LICENSE.txt", "nimbrel"})
            v.program.createFile(own, std::string("original ") + own);
        const auto before = v.program.names();
        v.load(name, "LOUD TEXT");
        v.viewer.Label9_Click();
        v.messages.answers = {kAnswerYes, kAnswerOk};

        v.viewer.Label9_Click();

        const std::string copy = v.program.path() + "/" + name;
        ASSERT_EQ(v.messages.shown.size(), 2u);
        EXPECT_EQ(v.messages.shown[1].text, "The lowered case file could not be saved as " + copy +
                                                ": " + name + " is one of this program's own files in " +
                                                v.program.path() +
                                                ". Nothing was written; the text box will now be cleared.");
        EXPECT_EQ(v.messages.shown[1].buttons, Buttons::Ok);
        v.expectIdle();
        EXPECT_EQ(v.program.names(), before);
        for (const char* own : {"click.wav", "LICENSE.txt", "nimbrel"})
            EXPECT_EQ(v.program.read(own), std::string("original ") + own);
    }
}

TEST(ViewerSave, AJumpThatFailsSaysSoAndLeavesTheLists)
{
    ViewerRig v;
    // The drive list shows a drive that is no longer there.
    std::string stickRoot;
    {
        TempDir stick;
        stickRoot = stick.path();
    }
    v.rig.volumes.list.push_back({stickRoot, "STICK"});
    v.lists().rereadDrives();
    v.lists().selectDrive(2);
    ASSERT_EQ(v.lists().selectedDrive(), stickRoot);
    v.work.createFile("b.txt");
    v.load("a.txt", "ABC");
    v.lists().selectFile(1);  // b.txt
    const std::string currentBefore = v.rig.folders.currentFolder();
    v.rig.sound.played.clear();

    v.viewer.go_to_appPath();

    ASSERT_EQ(v.messages.shown.size(), 1u);
    const std::string& text = v.messages.shown[0].text;
    EXPECT_EQ(text.rfind("The lists could not move to the program folder " + v.program.path() + ": ", 0), 0u)
        << text;
    EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
    EXPECT_EQ(v.lists().treePath(), v.work.path());
    EXPECT_EQ(v.lists().filePath(), v.work.path());
    EXPECT_EQ(v.lists().selectedFileName(), "b.txt");
    EXPECT_EQ(v.rig.folders.currentFolder(), currentBefore);
    EXPECT_TRUE(v.rig.sound.played.empty());
}

TEST(ViewerClear, ShowsTheHintAndHidesThePrompt)
{
    for (const bool fromMenu : {false, true}) {
        SCOPED_TRACE(fromMenu ? "menu item" : "label");
        ViewerRig v;
        v.surface().setPromptCaption(kSave);
        v.surface().setPromptVisible(true);
        if (fromMenu)
            v.viewer.clearme_Click();
        else
            v.viewer.Label5_Click();
        EXPECT_EQ(v.surface().texts, (std::vector<std::string>{" ", kHint}));
        EXPECT_EQ(v.rig.sound.played, std::vector<std::string>{v.click()});
        EXPECT_EQ(v.surface().borders, (std::vector<std::pair<int, bool>>{{5, true}, {5, false}}));
        EXPECT_NEAR(v.rig.clock.waited, 0.54, 1e-9);
        v.expectIdle();
    }
}

}  // namespace
}  // namespace nimbrel
