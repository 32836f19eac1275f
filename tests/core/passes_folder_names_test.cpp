// Folder-name lowering: the folders directly inside the current folder, no question, a
// refusal at roots, and the first failure ending the command.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "passes_fixture.h"

namespace nimbrel::test {
namespace {

TEST(FolderNames, LowersTheFoldersOneLevelDownWithoutAsking)
{
    PassRig rig;
    for (const char* f : {"Web/Images/Sub/Photo.JPG", "Web/CSS/Site.CSS", "Web/js/App.JS",
                          "Web/.Git/HEAD", "Web/Index.Html"})
        rig.createFile(f);
    rig.tmp.createFile("Outside/OUTSIDE.TXT");
    ASSERT_EQ(symlink(rig.tmp.path("Outside").c_str(), rig.at("Web/LinkDir").c_str()), 0);
    ASSERT_EQ(symlink(rig.at("Web/Index.Html").c_str(), rig.at("Web/FileLink").c_str()), 0);
    rig.open(rig.at("Web"));

    rig.passes.Lowerfolders();

    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{".Git", "FileLink", "Index.Html", "css",
                                                           "images", "js", "linkdir"}));
    EXPECT_EQ(rig.names("Web/images"), std::vector<std::string>{"Sub"});
    EXPECT_EQ(rig.names("Web/images/Sub"), std::vector<std::string>{"Photo.JPG"});
    EXPECT_EQ(rig.names("Web/css"), std::vector<std::string>{"Site.CSS"});
    EXPECT_EQ(rig.tmp.names("Outside"), std::vector<std::string>{"OUTSIDE.TXT"});
    EXPECT_TRUE(rig.messageTexts().empty());
    EXPECT_EQ(rig.clicks(), 3);
    EXPECT_TRUE(rig.surface().texts.empty());
    EXPECT_TRUE(rig.surface().events.empty());
    EXPECT_EQ(rig.currentFolder(), rig.at("Web"));
    EXPECT_EQ(rig.lists().treePath(), rig.at("Web"));
    EXPECT_EQ(rig.rig.pointer.current, kPointerDefault);
    // The folder list shows the new names.
    std::vector<std::string> shown;
    for (const auto& row : rig.lists().treeRows())
        if (!row.open)
            shown.push_back(row.name);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "images"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "Images"), shown.end());
}

TEST(FolderNames, RefusesEveryVolumeRoot)
{
    for (const bool stick : {false, true}) {
        SCOPED_TRACE(stick ? "second volume" : "first volume");
        PassRig rig;
        const std::string root = stick ? rig.stick : rig.drive;
        rig.tmp.createDir(std::string(stick ? "Stick" : "Drive") + "/Images");
        rig.open(root);

        rig.passes.Lowerfolders();

        EXPECT_EQ(rig.messageTexts(), std::vector<std::string>{kRootWarning});
        EXPECT_TRUE(rig.tmp.exists(std::string(stick ? "Stick" : "Drive") + "/Images"));
        EXPECT_EQ(rig.clicks(), 2);
    }
}

struct FailureCase {
    const char* title;
    std::vector<std::string> folders;
    std::string failing;
};

TEST(FolderNames, FirstFailureShowsItsMessageAndEnds)
{
    const FailureCase cases[] = {
        {"a lower-case twin already exists", {"Alpha", "Images", "images", "Mid", "Zeta"}, "Images"},
        {"the volume refuses the new name", {"Alpha", tooLongOnceLowered('F'), "Mid", "Zeta"},
         tooLongOnceLowered('F')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PassRig rig;
        for (const auto& f : c.folders)
            rig.createFile("Web/" + f + "/inside", f);
        rig.open(rig.at("Web"));
        const auto order = listingOrder(rig.at("Web"));

        rig.passes.Lowerfolders();

        EXPECT_EQ(rig.messageTexts(), std::vector<std::string>{"Renameing folder " + rig.at("Web") +
                                                               "/ has caused an error!"});
        EXPECT_EQ(rig.rig.pointer.current, kPointerDefault);
        EXPECT_EQ(rig.clicks(), 2);  // no closing click
        // Folders before the failing one are lowered, it and the later ones keep their names,
        // and every folder keeps what it holds.
        bool reached = false;
        for (const auto& f : order) {
            reached |= f == c.failing;
            const std::string now = reached ? f : LowerName(f);
            EXPECT_EQ(rig.read("Web/" + now + "/inside"), f) << now;
        }
    }
}

// The folder list has reached a folder on another volume than the drive list shows: the
// folders lowered are the ones inside the folder shown, not inside the folder last current
// on the drive list's volume (here the program folder).
TEST(FolderNames, LowersInsideTheFolderShownWhateverTheDriveListShows)
{
    PassRig rig;
    rig.createDir("Web/Images");
    rig.tmp.createDir("Program/Sub");
    ASSERT_FALSE(rig.rig.folders.setCurrentFolder(rig.program));  // as at start
    rig.lists().selectDriveOf("/");
    ASSERT_FALSE(rig.lists().setTreePath(rig.at("Web")));

    rig.passes.Lowerfolders();

    EXPECT_TRUE(rig.messageTexts().empty());
    EXPECT_EQ(rig.names("Web"), std::vector<std::string>{"images"});
    EXPECT_EQ(rig.tmp.names("Program"), std::vector<std::string>{"Sub"});
    EXPECT_EQ(rig.lists().treePath(), rig.at("Web"));
    EXPECT_EQ(rig.currentFolder(), rig.at("Web"));
}

TEST(FolderNames, FolderGoneBeforehandEndsWithTheMessage)
{
    PassRig rig;
    rig.createDir("Web/Images");
    rig.open(rig.at("Web"));
    std::filesystem::remove_all(rig.at("Web"));

    rig.passes.Lowerfolders();

    EXPECT_EQ(rig.messageTexts(),
              std::vector<std::string>{"Renameing folder " + rig.at("Web") + " has caused an error!"});
    EXPECT_EQ(rig.clicks(), 1);
}

}  // namespace
}  // namespace nimbrel::test
