// The subfolder pass: the files of the selected folder and of every folder directly
// inside it, failures skipped silently, and the side label that offers folder names too.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "passes_fixture.h"

namespace nimbrel::test {
namespace {

// Runs doall_subs_Click, Label2_Click and doit3 on temporary folder trees and compares names,
// messages, clicks and shown texts with what each tree should give. The first two handle the files
// of the selected folder, then walk the folders directly inside it; Label2_Click goes on to offer
// lowering the folder names. doit3 handles a single folder, given its name and its parent's path,
// and returns to the parent. Each test opens a folder in a new rig before it runs a command, and
// several plant files elsewhere that must keep their names, to catch a walk that starts in the
// wrong place.
const std::string kFoldersToo = "Lower case on folders too?";
// Shown when the pass over the selected folder fails. Failures inside the walked folders do not
// bring it up.
const std::string kApology =
    "I am sorry an error has occured. Please RECHECK the DRIVE and FOLDER and retry the "
    "operation again. If a file that you are trying this operation on is in open and "
    "non-shared, it will produce this error too. Close all other open programs and try "
    "again.";
// The pass shows this at a volume's root in place of its question. Lowering folder names has a
// separate refusal there, kRootWarning.
const std::string kRootRefusal =
    "Sorry doing the root of your drive is NOT a good idea! Please try another operation. ";

TEST(SubfolderPass, VisitsEachFolderOneLevelDownAndNothingElse)
{
    PassRig rig;
    for (const char* f : {"Web/Index.Html", "Web/Notes.TXT", "Web/IMAGES/Photo.JPG",
                          "Web/IMAGES/Deep/Deeper.TXT", "Web/Css/Site.CSS",
                          "Web/Css/MyPage.Html", "Web/.Hidden/SECRET.TXT"})
        rig.createFile(f);
    rig.tmp.createFile("Outside/OUTSIDE.TXT");
    // A link to a folder looks like a subfolder to code that follows it. Without the link the
    // check on Outside would prove nothing, hence the assertion.
    ASSERT_EQ(symlink(rig.tmp.path("Outside").c_str(), rig.at("Web/LinkOut").c_str()), 0);
    rig.open(rig.at("Web"));

    rig.passes.doall_subs_Click();

    // Names compare by byte value: the dot sorts first, then capitals, then small letters. Folders
    // keep their case because doall_subs_Click lowers file names only.
    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{".Hidden", "Css", "IMAGES", "LinkOut",
                                                           "index.html", "notes.txt"}));
    EXPECT_EQ(rig.names("Web/IMAGES"), (std::vector<std::string>{"Deep", "photo.jpg"}));
    EXPECT_EQ(rig.names("Web/IMAGES/Deep"), std::vector<std::string>{"Deeper.TXT"});
    EXPECT_EQ(rig.names("Web/Css"), (std::vector<std::string>{"mypage.html", "site.css"}));
    EXPECT_EQ(rig.names("Web/.Hidden"), std::vector<std::string>{"SECRET.TXT"});
    EXPECT_EQ(rig.tmp.names("Outside"), std::vector<std::string>{"OUTSIDE.TXT"});
    rig.expectKept("Web/IMAGES", "Photo.JPG");

    EXPECT_EQ(rig.messageTexts().size(), 1u);  // the pass's question only
    // IMAGES and Css are the two folders walked, which makes 2 + 8 = 10 clicks. Entering .Hidden,
    // LinkOut or Deep as well would raise the count.
    EXPECT_EQ(rig.clicks(), 2 + 2 * 4);        // the pass, then four per folder
    EXPECT_EQ(rig.surface().text(), "Done! ");
    // The walk enters other folders, so the current folder, the tree and the file list must each
    // be back at the selected one.
    EXPECT_EQ(rig.currentFolder(), rig.at("Web"));
    EXPECT_EQ(rig.lists().treePath(), rig.at("Web"));
    EXPECT_EQ(rig.lists().filePath(), rig.at("Web"));
    EXPECT_EQ(rig.rig.pointer.current, kPointerDefault);
    EXPECT_FALSE(rig.surface().progressVisible);
    // The last file handled, as full paths; the old one with its trailing blank.
    EXPECT_EQ(rig.state().OldName.back(), ' ');
    // A result of 0 from rfind with position 0 means "starts with". Only the start is checked, so
    // the test does not depend on which folder the walk handles last.
    EXPECT_EQ(rig.state().NewName.rfind(rig.at("Web/"), 0), 0u);
}

TEST(SubfolderPass, ShowsEachFileAndRestartsTheBarInEveryFolder)
{
    PassRig rig;
    for (const char* folder : {"Web/Img", "Web/Doc"})
        for (const char* f : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"})
            rig.createFile(std::string(folder) + "/" + f);
    rig.open(rig.at("Web"));

    rig.passes.doall_subs_Click();

    // Folders in listing order, each file's line (old path, blank, new path), then "Done! ".
    std::vector<std::string> lines;
    // The expected lines follow the order that listingOrder reports, so either of Img and Doc may
    // come first. Within a folder the files are expected from A to D.
    for (const auto& folder : listingOrder(rig.at("Web"))) {
        const std::string path = rig.at("Web/" + folder);
        for (const char* f : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"})
            lines.push_back(path + "/" + f + " " + path + "/" + LowerName(f));
        lines.push_back("Done! ");
    }
    EXPECT_EQ(rig.surface().texts, lines);
    // The steps grow by one with each file: 100, then +1, +2 and +3 give 101, 103 and 106. The
    // second folder starts at 100 again instead of going on from 106.
    EXPECT_EQ(rig.surface().widths,
              (std::vector<long long>{100, 101, 103, 106, 100, 101, 103, 106}));
    const std::vector<std::string> perFolder = {"show", "show", "show", "show", "hide"};
    std::vector<std::string> events = {"hide"};  // the pass over the empty selected folder
    events.insert(events.end(), perFolder.begin(), perFolder.end());
    events.insert(events.end(), perFolder.begin(), perFolder.end());
    // One event for the selected folder and five for each subfolder make 11. A bar left visible
    // between folders would lack its hide here.
    EXPECT_EQ(rig.surface().events, events);
    // 0.75 s before the pass's loop; per folder three half seconds and 0.05 s per file.
    EXPECT_NEAR(rig.rig.clock.waited, 0.75 + 2 * (1.5 + 4 * 0.05), 1e-9);
}

TEST(SubfolderPass, RenamesMixedCaseNamesInSubfoldersWhateverSkipMixedSays)
{
    PassRig rig;
    rig.createFile("Web/MyPage.Html");
    rig.createFile("Web/Sub/MyPage.Html");
    rig.open(rig.at("Web"));
    rig.state().SkipMixed = 1;

    rig.passes.doall_subs_Click();

    // SkipMixed protects MyPage.Html in the selected folder only; the file of the same name in Sub
    // is lowered.
    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{"MyPage.Html", "Sub"}));
    EXPECT_EQ(rig.names("Web/Sub"), std::vector<std::string>{"mypage.html"});
    // With SkipMixed set the pass asks nothing, and the walk goes ahead without a confirmation.
    EXPECT_TRUE(rig.messageTexts().empty());
}

TEST(SubfolderPass, DecliningThePassEndsTheCommand)
{
    for (const bool viaLabel : {false, true}) {
        SCOPED_TRACE(viaLabel ? "Label2" : "menu");
        PassRig rig;
        rig.createFile("Web/Sub/README.TXT");
        rig.open(rig.at("Web"));
        rig.messages().answers = {kAnswerNo};

        if (viaLabel)
            rig.passes.Label2_Click();
        else
            rig.passes.doall_subs_Click();

        // A declined pass leaves this flag set, and neither the walk nor the folder question may
        // follow it.
        EXPECT_TRUE(rig.state().PassCancelled);
        EXPECT_EQ(rig.messageTexts().size(), 1u);  // no folder question
        EXPECT_EQ(rig.names("Web/Sub"), std::vector<std::string>{"README.TXT"});
        // A pass that runs to its end makes two clicks, a declined one stops after the first.
        EXPECT_EQ(rig.clicks(), 1);
        if (viaLabel) {
            // The label's border is switched on and off again even when the command ends early;
            // otherwise the label would stay pressed.
            EXPECT_EQ(rig.surface().borders,
                      (std::vector<std::pair<int, bool>>{{2, true}, {2, false}}));
        }
    }
}

TEST(SubfolderPass, Label2OffersToLowerFolderNamesAfterTheWalk)
{
    for (const int answer : {kAnswerYes, kAnswerNo}) {
        SCOPED_TRACE(answer);
        PassRig rig;
        rig.createFile("Web/IMAGES/Photo.JPG");
        rig.createFile("Web/Css/Site.CSS");
        rig.createFile("Web/Index.Html");
        rig.open(rig.at("Web"));
        // The first answer goes to the pass's question and the second to the folder question, so
        // the files are lowered in both rounds.
        rig.messages().answers = {kAnswerYes, answer};

        rig.passes.Label2_Click();

        ASSERT_EQ(rig.messages().shown.size(), 2u);
        EXPECT_EQ(rig.messages().shown[1].text, kFoldersToo);
        EXPECT_EQ(rig.messages().shown[1].buttons, Buttons::YesNo);
        EXPECT_FALSE(rig.messages().shown[1].title.has_value());
        EXPECT_EQ(rig.surface().borders,
                  (std::vector<std::pair<int, bool>>{{2, true}, {2, false}}));
        // The folder is looked up under its final name, and photo.jpg is expected in it either
        // way: the answer decides about folder names alone.
        EXPECT_EQ(rig.names("Web/" + std::string(answer == kAnswerYes ? "images" : "IMAGES")),
                  std::vector<std::string>{"photo.jpg"});
        EXPECT_EQ(rig.names("Web"),
                  answer == kAnswerYes
                      ? (std::vector<std::string>{"css", "images", "index.html"})
                      : (std::vector<std::string>{"Css", "IMAGES", "index.html"}));
        // The pass, the walk, the label's own click, then the three of Lowerfolders on Yes.
        EXPECT_EQ(rig.clicks(), 2 + 2 * 4 + 1 + (answer == kAnswerYes ? 3 : 0));
    }
}

TEST(SubfolderPass, AtARootOnlyTheRefusalsSpeak)
{
    PassRig rig;
    rig.createFile("Sub/FILE.TXT");
    rig.open(rig.drive);
    rig.messages().answers = {kAnswerYes};  // lower the folders too

    rig.passes.Label2_Click();

    // Unlike a declined pass, the refusal at a root does not end Label2_Click: the folder question
    // still comes, and lowering the folders is then refused in turn.
    EXPECT_EQ(rig.messageTexts(),
              (std::vector<std::string>{kRootRefusal, kFoldersToo, kRootWarning}));
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"Sub"}));
    // FILE.TXT keeps its name, so a refused pass is not followed by a walk.
    EXPECT_EQ(rig.names("Sub"), std::vector<std::string>{"FILE.TXT"});
    EXPECT_TRUE(rig.surface().texts.empty());
}

struct SkippedCase {
    const char* title;
    std::vector<std::string> files;
    // Expected in both folders, in the byte order that names() gives, with capitals before small
    // letters.
    std::vector<std::string> after;
};

TEST(SubfolderPass, RefusedRenamesAreSkippedSilently)
{
    // Alpha and Zeta lie on either side of the refused name in the alphabet, so a walk that gave
    // up at the refusal would leave one of them in capitals.
    const SkippedCase cases[] = {
        {"a lower-case twin already exists", {"Alpha.TXT", "README.TXT", "readme.txt", "Zeta.TXT"},
         {"README.TXT", "alpha.txt", "readme.txt", "zeta.txt"}},
        {"the volume refuses the new name", {"Alpha.TXT", tooLongOnceLowered('K'), "Zeta.TXT"},
         {tooLongOnceLowered('K'), "alpha.txt", "zeta.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PassRig rig;
        for (const auto& f : c.files) {
            rig.createFile("Web/One/" + f);
            rig.createFile("Web/Two/" + f);
        }
        rig.open(rig.at("Web"));

        rig.passes.doall_subs_Click();

        for (const char* folder : {"Web/One", "Web/Two"}) {
            EXPECT_EQ(rig.names(folder), c.after);
            // Each file is read under the name it should have now: README.TXT stays in the after
            // list and is read as it is, Alpha.TXT is not there and is read as alpha.txt. The text
            // is the path it was created with, which also shows that no twin was overwritten.
            for (const auto& f : c.files)
                EXPECT_EQ(rig.read(std::string(folder) + "/" +
                                   (std::find(c.after.begin(), c.after.end(), f) != c.after.end()
                                        ? f
                                        : LowerName(f))),
                          std::string(folder) + "/" + f);
        }
        EXPECT_EQ(rig.messageTexts().size(), 1u);  // the pass's question, nothing more
        EXPECT_EQ(rig.surface().text(), "Done! ");
    }
}

TEST(SubfolderPass, WalkStartsAtTheSelectedFolderAfterAFailedPass)
{
    // The program folder is put on the same drive and has a Sub of its own. A walk that took its
    // start from there would turn KEEP.TXT into keep.txt.
    PassRig rig(PassRig::ProgramFolder::OnTheDrive);
    rig.createFile("Program/Sub/KEEP.TXT");
    rig.createFile("Web/README.TXT");
    rig.createFile("Web/readme.txt");
    rig.createFile("Web/Sub/FILE.TXT");
    rig.open(rig.at("Web"));

    rig.passes.doall_subs_Click();

    // The README.TXT and readme.txt clash makes the first pass fail with the apology, but that is
    // no cancellation: the walk still lowers Web/Sub.
    EXPECT_EQ(rig.messageTexts().size(), 2u);  // the question and one apology
    EXPECT_EQ(rig.names("Web/Sub"), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(rig.names("Program/Sub"), std::vector<std::string>{"KEEP.TXT"});
    EXPECT_EQ(rig.currentFolder(), rig.at("Web"));
}

TEST(SubfolderPass, NoWalkWhenTheSelectedFolderHasGone)
{
    for (const bool viaLabel : {false, true}) {
        SCOPED_TRACE(viaLabel ? "Label2" : "menu");
        PassRig rig(PassRig::ProgramFolder::OnTheDrive);
        rig.createFile("Program/Sub/KEEP.TXT");
        rig.createFile("Web/Sub/FILE.TXT");
        rig.open(rig.at("Web"));
        // Removed only after opening, so the lists still point to a folder that is no longer on
        // disk.
        std::filesystem::remove_all(rig.at("Web"));

        if (viaLabel)
            rig.passes.Label2_Click();
        else
            rig.passes.doall_subs_Click();

        // The apology stands alone: there is no question before it, and by way of Label2 no folder
        // question after it.
        EXPECT_EQ(rig.messageTexts(), std::vector<std::string>{kApology});
        EXPECT_EQ(rig.names("Program/Sub"), std::vector<std::string>{"KEEP.TXT"});
        EXPECT_EQ(rig.names("Program"), std::vector<std::string>{"Sub"});
    }
}

// The user opens another folder while a per-folder pass waits after entering its folder:
// the files of the entered folder, as listed on entering, are still the ones renamed.
TEST(SubfolderPass, ANavigationDuringAFoldersWaitChangesNothingItRenames)
{
    PassRig rig;
    rig.createFile("Web/Sub/A.TXT");
    rig.createFile("Web/Sub/B.TXT");
    rig.createFile("Other/OTHER.TXT");
    rig.open(rig.at("Web"));
    // doit3 is called directly here, so the test itself first makes the parent the current folder.
    ASSERT_FALSE(rig.rig.folders.setCurrentFolder(rig.at("Web")));
    bool navigated = false;
    // Runs while the fake clock waits. The hourglass picks a wait inside the pass, and the flag
    // makes the navigation happen once only.
    rig.rig.clock.onEvents = [&] {
        if (!navigated && rig.rig.pointer.current == kPointerHourglass) {
            navigated = true;
            ASSERT_FALSE(rig.lists().setTreePath(rig.at("Other")));
        }
    };

    rig.passes.doit3("Sub", rig.at("Web") + "/");

    // Had the callback not fired, the checks below would pass without testing anything.
    EXPECT_TRUE(navigated);
    EXPECT_EQ(rig.names("Web/Sub"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(rig.names("Other"), std::vector<std::string>{"OTHER.TXT"});
    const std::string sub = rig.at("Web/Sub");
    EXPECT_EQ(rig.surface().texts,
              (std::vector<std::string>{sub + "/A.TXT " + sub + "/a.txt",
                                        sub + "/B.TXT " + sub + "/b.txt", "Done! "}));
}

// The folder list can reach a folder on another volume (a stick mounted inside a folder)
// while the drive list still shows the first one. The commands work on the folder shown,
// never on the folder last current on the drive list's volume (here the program folder).
TEST(SubfolderPass, FolderListOnAnotherVolumeThanTheDriveList)
{
    PassRig rig;
    rig.createFile("Web/README.TXT");
    rig.createFile("Web/Sub/FILE.TXT");
    // These lie outside the rig's drive, on the volume that the drive list will show, and are the
    // files a command would hit if it followed that list.
    rig.tmp.createFile("Program/PROG.TXT");
    rig.tmp.createFile("Program/Sub/KEEP.TXT");
    ASSERT_FALSE(rig.rig.folders.setCurrentFolder(rig.program));  // as at start
    rig.lists().selectDriveOf("/");
    // Comes after selectDriveOf so that the tree moves to Web while the drive list stays on "/".
    // The next line makes sure that the two really differ.
    ASSERT_FALSE(rig.lists().setTreePath(rig.at("Web")));
    ASSERT_EQ(rig.lists().selectedDrive(), "/");
    rig.messages().answers = {kAnswerYes, kAnswerYes};

    rig.passes.Label2_Click();

    EXPECT_EQ(rig.messageTexts(),
              (std::vector<std::string>{"Change ALL files in  " + rig.at("Web") +
                                            "   to lower case?  Once the files are all changed "
                                            "to lower case, it is hard to change them back! "
                                            "Are YOU SURE wish to continue??",
                                        kFoldersToo}));
    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{"readme.txt", "sub"}));
    EXPECT_EQ(rig.names("Web/sub"), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(rig.tmp.names("Program"), (std::vector<std::string>{"PROG.TXT", "Sub"}));
    EXPECT_EQ(rig.tmp.names("Program/Sub"), std::vector<std::string>{"KEEP.TXT"});
    EXPECT_EQ(rig.lists().treePath(), rig.at("Web"));
    EXPECT_EQ(rig.currentFolder(), rig.at("Web"));
}

TEST(SubfolderPass, DoIt3ReturnsToTheParent)
{
    PassRig rig;
    rig.createFile("Web/Sub/FILE.TXT");
    rig.open(rig.at("Web"));
    // Error number 0 means success; doit3 starts from the parent as its current folder.
    ASSERT_EQ(rig.rig.folders.setCurrentFolder(rig.at("Web")).number, 0);

    rig.passes.doit3("Sub", rig.at("Web") + "/");
    EXPECT_EQ(rig.names("Web/Sub"), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(rig.currentFolder(), rig.at("Web"));
    EXPECT_EQ(rig.lists().treePath(), rig.at("Web"));

    // A folder that cannot be entered is left alone, with nothing shown.
    rig.passes.doit3("Missing", rig.at("Web") + "/");
    EXPECT_EQ(rig.currentFolder(), rig.at("Web"));
    // This text is left from the call on Sub.
    EXPECT_EQ(rig.surface().text(), "Done! ");
}

}  // namespace
}  // namespace nimbrel::test
