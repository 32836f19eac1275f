// The single-file rename behind a double-click in the file list.
#include <algorithm>

#include "passes_fixture.h"

namespace nimbrel::test {
namespace {

// Clicks ViewFileBtn on files of a temporary drive and checks the question, the name on disk, the
// stored pair of names and the effects on pointer, clock and lists. Table rows feed the first two
// tests, each row with a rig of its own, so nothing carries over between rows. A test opens a
// folder and selects a name before it clicks, because the command takes its file from that
// selection. Without one it falls back on OldName and NewName, which earlier commands leave in the
// shared state.
struct SingleCase {
    const char* title;
    std::string folder;  // inside the drive; "" for its root
    std::vector<std::string> files;
    std::string selected;
    int answer;
    int skipMixed;
    std::vector<std::string> after;
};

TEST(SingleFileRename, AsksWithFullPathsAndRenamesOnlyTheFileName)
{
    const SingleCase cases[] = {
        {"a mixed-case name", "Web/Site", {"Index.Html", "Other.TXT"}, "Index.Html", kAnswerYes, 0,
         {"Other.TXT", "index.html"}},
        {"answered No", "Web/Site", {"Index.Html"}, "Index.Html", kAnswerNo, 0, {"Index.Html"}},
        {"a name already in lower case", "Web", {"readme.txt"}, "readme.txt", kAnswerYes, 0,
         {"readme.txt"}},
        {"skip-mixed mode does not matter here", "Web", {"MyPage.Html"}, "MyPage.Html",
         kAnswerYes, 1, {"mypage.html"}},
        {"a file in a volume's root", "", {"README.TXT"}, "README.TXT", kAnswerYes, 0,
         {"readme.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PassRig rig;
        rig.createDir("web/site");  // a folder that differs from the selected one only in case
        const std::string folder = rig.at(c.folder);
        for (const auto& f : c.files)
            rig.createFile(c.folder.empty() ? f : c.folder + "/" + f);
        rig.open(folder);
        rig.select(c.selected);
        rig.state().SkipMixed = c.skipMixed;
        rig.messages().answers = {c.answer};
        const std::string startFolder = rig.currentFolder();

        rig.passes.ViewFileBtn();

        const std::string oldPath = folder + "/" + c.selected;
        // Just the last part is lowered: Web/Site/Index.Html gives Web/Site/index.html. Lowering
        // the whole path would aim at the web/site twin, which has to be empty at the end.
        const std::string newPath = folder + "/" + LowerName(c.selected);
        EXPECT_EQ(rig.rig.sound.played, (std::vector<std::string>{"<beep>", "<beep>", "<beep>"}));
        ASSERT_EQ(rig.messages().shown.size(), 1u);
        EXPECT_EQ(rig.messages().shown[0].text, "Change " + oldPath + " to " + newPath + " ?");
        EXPECT_EQ(rig.messages().shown[0].buttons, Buttons::YesNo);
        EXPECT_EQ(rig.messages().shown[0].title, std::optional<std::string>(""));
        // The pair is stored on No as well as on Yes, so asking the question is enough to fill it.
        EXPECT_EQ(rig.state().OldName, oldPath);
        EXPECT_EQ(rig.state().NewName, newPath);

        std::vector<std::string> after = c.after;
        // In the root the listing also holds the web folder made above, so README.TXT ends as
        // readme.txt followed by web.
        if (c.folder.empty())
            after.push_back("web");
        std::sort(after.begin(), after.end());
        EXPECT_EQ(rig.names(c.folder), after);
        for (const auto& f : c.files)
            rig.expectKept(c.folder, f);
        EXPECT_TRUE(rig.names("web/site").empty());
        EXPECT_EQ(rig.currentFolder(), startFolder);
        EXPECT_TRUE(rig.surface().texts.empty());
        // Yes runs the whole sequence even for readme.txt, whose old and new names are equal:
        // hourglass, wait and default pointer are expected there too.
        if (c.answer == kAnswerYes) {
            EXPECT_EQ(rig.rig.pointer.history,
                      (std::vector<int>{kPointerHourglass, kPointerDefault}));
            EXPECT_DOUBLE_EQ(rig.rig.clock.waited, 0.75);
            // The test does not refresh the list itself, so finding the lowered name shows that
            // the command did.
            EXPECT_NE(std::find(rig.lists().files().begin(), rig.lists().files().end(),
                                LowerName(c.selected)),
                      rig.lists().files().end());
        } else {
            EXPECT_TRUE(rig.rig.pointer.history.empty());
        }
    }
}

struct RefusedCase {
    const char* title;
    std::vector<std::string> files;
    std::string selected;
    std::string reason;
};

TEST(SingleFileRename, RefusedRenameNamesTheFileAndTheReason)
{
    const RefusedCase cases[] = {
        {"a lower-case twin already exists", {"README.TXT", "readme.txt", "Zeta.TXT"},
         "README.TXT", "File exists"},
        {"the volume refuses the new name", {tooLongOnceLowered('N'), "Zeta.TXT"},
         tooLongOnceLowered('N'), "File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PassRig rig;
        for (const auto& f : c.files)
            rig.createFile("Web/" + f);
        rig.open(rig.at("Web"));
        rig.select(c.selected);

        // No answer is scripted, yet two messages are expected: the test relies on an unscripted
        // question letting the rename go ahead.
        rig.passes.ViewFileBtn();

        const std::string oldPath = rig.at("Web/" + c.selected);
        const std::string newPath = rig.at("Web/" + LowerName(c.selected));
        ASSERT_EQ(rig.messages().shown.size(), 2u);
        EXPECT_EQ(rig.messages().shown[1].text,
                  "Could not change " + oldPath + " to " + newPath + ": " + c.reason);
        EXPECT_EQ(rig.messages().shown[1].buttons, Buttons::Ok);
        EXPECT_EQ(rig.rig.pointer.current, kPointerDefault);
        // A created file holds its own path as text, so README.TXT landing on readme.txt would
        // show here. A plain POSIX rename replaces an existing target without an error.
        for (const auto& f : c.files)
            EXPECT_EQ(rig.read("Web/" + f), "Web/" + f);  // nothing lost
        EXPECT_EQ(rig.lists().files().size(), c.files.size());

        // The next file is renamed as usual.
        rig.select("Zeta.TXT");
        rig.passes.ViewFileBtn();
        EXPECT_TRUE(rig.exists("Web/zeta.txt"));
        // Two messages came from the refused file, and the third is the new question. A fourth
        // would mean that this rename had failed too.
        EXPECT_EQ(rig.messages().shown.size(), 3u);
    }
}

TEST(SingleFileRename, WithoutSelectionRepeatsTheLastPair)
{
    PassRig rig;
    rig.createFile("Web/README.TXT");
    rig.open(rig.at("Web"));

    // Right after start there is no pair: the question holds its fixed texts alone, and
    // Yes names no file.
    rig.passes.ViewFileBtn();
    EXPECT_EQ(rig.messageTexts(),
              (std::vector<std::string>{"Change  to  ?",
                                        "Could not change  to : No such file or directory"}));

    // After a current-folder pass, the pass's last bare names.
    rig.passes.doit2_Click();
    // Scripted only after the pass, so that No is still there for the question of ViewFileBtn.
    rig.messages().answers = {kAnswerNo};
    rig.passes.ViewFileBtn();
    EXPECT_EQ(rig.messageTexts().back(), "Change README.TXT to readme.txt ?");
    EXPECT_EQ(rig.names("Web"), std::vector<std::string>{"readme.txt"});
}

}  // namespace
}  // namespace nimbrel::test
