// Where the program reads its own files and writes its copies: the build folder as one
// program folder, an installed program's data folder and per-user folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/program_layout.h"
#include "tests/support/doubles.h"
#include "tests/support/temp_dir.h"
#include "viewer/viewer.h"

namespace nimbrel {
namespace {

using test::TempDir;

TEST(PerUserFolder, FromTheDataHomeOrTheHomeFolder)
{
    const struct {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/data/ann", "/home/ann", "/data/ann/nimbrel"},
        {"/data/ann/", "/home/ann", "/data/ann/nimbrel"},
        {nullptr, "/home/ann", "/home/ann/.local/share/nimbrel"},
        {"", "/home/ann", "/home/ann/.local/share/nimbrel"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/nimbrel"},  // ignored
        {nullptr, "/", "/.local/share/nimbrel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(perUserFolder(c.xdgDataHome, c.home), c.expected)
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
}

// An installed tree: root/usr/bin for the executable, root/usr/share/nimbrel for its files,
// root/home for the user.
struct InstalledTree {
    TempDir root;
    std::string bin = root.createDir("usr/bin");
    std::string data = root.createDir("usr/share/nimbrel");
    std::string perUser = root.path("home/.local/share/nimbrel");
    InstalledTree()
    {
        root.createFile("usr/share/nimbrel/click.wav", "RIFF");
        root.createFile("usr/share/nimbrel/LICENSE.txt", "licence");
    }
};

TEST(ProgramLayout, BuildFolderInstalledOrNeither)
{
    InstalledTree tree;
    const std::string build = tree.root.createDir("build/bin");
    tree.root.createFile("build/bin/click.wav", "RIFF");
    const std::string loose = tree.root.createDir("opt/bin");
    // The data folder without click.wav still makes an installed program.
    const std::string bare = tree.root.createDir("bare/bin");
    tree.root.createDir("bare/share/nimbrel");

    const struct {
        const char* what;
        std::string executableFolder;
        ProgramLayout expected;
    } cases[] = {
        {"build folder", build, {build, build, false}},
        {"installed", tree.bin, {tree.perUser, tree.data, true}},
        {"installed without click.wav", bare, {tree.perUser, tree.root.path("bare/share/nimbrel"), true}},
        {"neither", loose, {loose, loose, false}},
    };
    for (const auto& c : cases) {
        const ProgramLayout got = programLayout(c.executableFolder, "../share/nimbrel", tree.perUser);
        EXPECT_EQ(got.programFolder, c.expected.programFolder) << c.what;
        EXPECT_EQ(got.dataFolder, c.expected.dataFolder) << c.what;
        EXPECT_EQ(got.installed, c.expected.installed) << c.what;
    }
    EXPECT_FALSE(tree.root.exists("home"));  // finding the layout makes nothing
}

TEST(ProgramLayout, ThePerUserFolderIsMadeWhenItIsMadeCurrent)
{
    InstalledTree tree;
    test::FakeVolumes volumes(std::vector<Volume>{{"/", ""}});
    Folders folders(volumes, ProgramLayout{tree.perUser, tree.data, true});
    EXPECT_EQ(folders.findByName("click.wav"), tree.data + "/click.wav");
    EXPECT_FALSE(tree.root.exists("home"));

    ASSERT_FALSE(folders.setCurrentFolder(tree.perUser));
    struct stat st {};
    ASSERT_EQ(stat(tree.perUser.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(folders.currentFolder(), tree.perUser);
    // Not in the current folder: the data folder's click.
    EXPECT_EQ(folders.findByName("click.wav"), tree.data + "/click.wav");
    tree.root.createFile("home/.local/share/nimbrel/click.wav", "RIFF");
    EXPECT_EQ(folders.findByName("click.wav"), tree.perUser + "/click.wav");

    // A file where the folder should be: the failure is reported.
    tree.root.createFile("home2/.local", "in the way");
    Folders blocked(volumes, ProgramLayout{tree.root.path("home2/.local/share/nimbrel"), tree.data, true});
    EXPECT_TRUE(blocked.makeProgramFolder());
    if (chdir("/") != 0) {
    }
}

// The installed program's viewer saves its copy into the per-user folder, made on the
// save, and its messages and jump name that folder; its clicks come from the data folder.
TEST(ProgramLayout, TheInstalledViewerSavesIntoThePerUserFolder)
{
    InstalledTree tree;
    TempDir work;
    test::Rig rig({{"/", ""}}, ProgramLayout{tree.perUser, tree.data, true});
    Viewer viewer(rig.ctx);
    work.createFile("Page.HTM", "<P>HELLO</P>");
    Lists& lists = rig.surface.lists();
    ASSERT_FALSE(lists.setTreePath(work.path()));
    lists.selectFile(0);
    ASSERT_EQ(lists.selectedFileName(), "Page.HTM");
    viewer.openfile_Click();
    viewer.Label9_Click();
    EXPECT_FALSE(tree.root.exists("home"));

    rig.messages.answers = {kAnswerYes, kAnswerOk, kAnswerYes};
    viewer.Label9_Click();

    const std::string copy = tree.perUser + "/Page.HTM";
    EXPECT_EQ(tree.root.read("home/.local/share/nimbrel/Page.HTM"), "<p>hello</p>\r\n\r\n");
    EXPECT_EQ(work.read("Page.HTM"), "<P>HELLO</P>");
    ASSERT_EQ(rig.messages.texts().size(), 3u);
    EXPECT_EQ(rig.messages.texts()[0], "Save the lowered case text file as  " + copy + " ?");
    EXPECT_NE(rig.messages.texts()[1].find("saved as " + copy + " in the " + tree.perUser +
                                           " directory"),
              std::string::npos);
    EXPECT_EQ(rig.messages.texts()[2], "Jump to " + tree.perUser + " ?");
    EXPECT_EQ(lists.treePath(), tree.perUser);
    EXPECT_EQ(rig.folders.currentFolder(), tree.perUser);
    for (const auto& sound : rig.sound.played)
        EXPECT_TRUE(sound.empty() || sound == tree.data + "/click.wav") << sound;
    EXPECT_FALSE(tree.root.exists("usr/bin/Page.HTM"));
    if (chdir("/") != 0) {
    }
}

// A copy named like one of the program's own files is refused only where the per-user
// folder holds them: an install into ~/.local, whose data folder is the per-user folder.
TEST(ProgramLayout, ACopyNamedLikeTheProgramsFilesWhereTheyAre)
{
    InstalledTree tree;
    const struct {
        const char* what;
        std::string perUser;
        bool saved;
    } cases[] = {
        {"per-user folder of its own", tree.perUser, true},
        {"per-user folder is the data folder", tree.data, false},
    };
    for (const auto& c : cases) {
        TempDir work;
        work.createFile("LICENSE.txt", "Licence");
        test::Rig rig({{"/", ""}}, ProgramLayout{c.perUser, tree.data, true});
        Viewer viewer(rig.ctx);
        Lists& lists = rig.surface.lists();
        ASSERT_FALSE(lists.setTreePath(work.path()));
        lists.selectFile(0);
        viewer.openfile_Click();
        viewer.Label9_Click();
        rig.messages.answers = {kAnswerYes, kAnswerOk, kAnswerNo};
        viewer.Label9_Click();
        EXPECT_EQ(tree.root.read(c.saved ? "home/.local/share/nimbrel/LICENSE.txt"
                                         : "usr/share/nimbrel/LICENSE.txt"),
                  c.saved ? "licence\r\n\r\n" : "licence")
            << c.what;
        if (chdir("/") != 0) {
        }
    }
}

}  // namespace
}  // namespace nimbrel
