// The current-folder pass: which files it renames, what it shows, where it refuses, how it
// survives a refused rename and what it leaves behind.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>

#include "passes_fixture.h"

namespace nimbrel::test {
namespace {

// The tests put "Change ALL files in  " and the opened folder in front of this tail. Messages are
// compared as whole strings, so the leading spaces and the odd wording have to match what the pass
// shows.
const std::string kQuestionEnd =
    "   to lower case?  Once the files are all changed to lower case, it is hard to change "
    "them back! Are YOU SURE wish to continue??";
// Tail of the question skip_mixed_Click asks; it takes the place of the normal question, so a
// skip-mixed run shows just this one.
const std::string kSkipMixedEnd = "   to lower case, except Mixed Case letters? ";
const std::string kRootRefusal =
    "Sorry doing the root of your drive is NOT a good idea! Please try another operation. ";
// Shown both when a rename is refused and when the folder itself has gone.
const std::string kApology =
    "I am sorry an error has occured. Please RECHECK the DRIVE and FOLDER and retry the "
    "operation again. If a file that you are trying this operation on is in open and "
    "non-shared, it will produce this error too. Close all other open programs and try "
    "again.";
// Written to text1 by a failure, not by a normal end, which leaves the last renamed pair there.
const std::string kThanks = "Thank you for choosing Nimbrel!";

// Works on its own copy, so the case tables stay as written. The order is byte for byte, the same
// as PassRig::names() gives.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

enum class Command { Normal, SkipMixed };

// `files` and `after` may be in any order, since they are sorted before comparing. `texts` and
// `widths` follow the order of the file list and have an entry only for names the pass handles,
// not for skipped ones.
struct SelectionCase {
    const char* title;
    Command command;
    std::vector<std::string> files;
    std::vector<std::string> after;
    std::vector<std::string> texts;  // text1, line by line
    // Each handled entry widens the bar by a step plus its index in the list, counted from 0. With
    // a step of 250, three files give 250, then 250 + 251 = 501, then 501 + 252 = 753.
    std::vector<long long> widths;
};

TEST(CurrentFolderPass, RenamesTheSelectedNamesAndShowsEachPair)
{
    // A skipped entry adds no width but still uses up its index: README.TXT, third in the list,
    // gives 250 + 2 = 252. In the seven-name case aBC.TXT is skipped at index 2, so "B" at index 3
    // adds 253 to 501, giving 754. X1b.TXT is renamed because its lower-case letter comes third,
    // and ÉTÉ.TXT because accented capitals count as capitals.
    const SelectionCase cases[] = {
        {"normal mode renames every file, lower-case names to themselves", Command::Normal,
         {"Index.Html", "photo.jpg", "README.TXT"},
         {"index.html", "photo.jpg", "readme.txt"},
         {"Index.Htmlindex.html", "photo.jpgphoto.jpg", "README.TXTreadme.txt"},
         {250, 501, 753}},
        {"skip-mixed mode skips a lower-case letter among the first two", Command::SkipMixed,
         {"Index.Html", "photo.jpg", "README.TXT"},
         {"Index.Html", "photo.jpg", "readme.txt"},
         {"README.TXTreadme.txt"},
         {252}},
        {"skip-mixed mode looks at the first two characters only", Command::SkipMixed,
         {"12.DOC", "A.TXT", "aBC.TXT", "B", "X1b.TXT", "ÉTÉ.TXT", "éCOLE.TXT"},
         {"12.doc", "a.txt", "aBC.TXT", "b", "x1b.txt", "été.txt", "éCOLE.TXT"},
         {"12.DOC12.doc", "A.TXTa.txt", "Bb", "X1b.TXTx1b.txt", "ÉTÉ.TXTété.txt"},
         {250, 501, 754, 1008, 1263}},
        {"names that are not UTF-8 keep their bytes", Command::Normal,
         {"\xC9T\xC9.TXT", "Caf\xE9.HTM"},
         {"caf\xE9.htm", "\xC9t\xC9.txt"},
         {"Caf\xE9.HTMcaf\xE9.htm", "\xC9T\xC9.TXT\xC9t\xC9.txt"},
         {250, 501}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PassRig rig;
        for (const auto& f : c.files)
            rig.createFile("Web/" + f);
        // The files must exist before the folder is opened, because opening it fills the file
        // list. No answer is scripted, and the pass goes ahead without one.
        rig.open(rig.at("Web"));

        if (c.command == Command::Normal)
            rig.passes.doit2_Click();
        else
            rig.passes.skip_mixed_Click();

        if (c.command == Command::SkipMixed) {
            EXPECT_EQ(rig.messageTexts(),
                      std::vector<std::string>{"Change ALL files in  " + rig.at("Web") + kSkipMixedEnd});
            // The hourglass never appears in this mode; the pointer is only put back to the
            // default.
            EXPECT_EQ(rig.rig.pointer.history, std::vector<int>{kPointerDefault});
            // The mode outlives the pass, so a later doit2_Click would still skip mixed names.
            EXPECT_EQ(rig.state().SkipMixed, 1);
        } else {
            EXPECT_EQ(rig.messageTexts(),
                      std::vector<std::string>{"Change ALL files in  " + rig.at("Web") + kQuestionEnd});
            EXPECT_EQ(rig.rig.pointer.history,
                      (std::vector<int>{kPointerHourglass, kPointerDefault}));
        }
        EXPECT_EQ(rig.names("Web"), sorted(c.after));
        for (const auto& f : c.files)
            rig.expectKept("Web", f);
        // A line is the old name directly followed by the new one, so photo.jpg, already in lower
        // case, shows as "photo.jpgphoto.jpg".
        EXPECT_EQ(rig.surface().texts, c.texts);
        EXPECT_EQ(rig.surface().widths, c.widths);
        EXPECT_FALSE(rig.surface().progressVisible);
        EXPECT_EQ(rig.clicks(), 2);
        // The list shows the new names.
        EXPECT_EQ(sorted(rig.lists().files()), sorted(c.after));
    }
}

// What the bar does for a given number of files. An empty `firstWidths` means the bar must not be
// widened at all, and `lastWidth` is then ignored.
struct ProgressCase {
    int files;
    std::vector<long long> firstWidths;
    long long lastWidth;
    std::vector<std::string> eventsPerEntry;  // colour and visibility, in order
    double waitPerEntry;
};

TEST(CurrentFolderPass, ProgressBarFollowsTheEntryCount)
{
    // The last width is the step times the count plus the sum of the indexes. For 60 files with a
    // step of 100 that is 6000 + 60 * 59 / 2 = 7770. At 600 files the step is 0, leaving only the
    // indexes: 0, 1, 3, 6. At 350 files there is no width, no colour and no wait per entry, yet
    // the files are still renamed.
    const ProgressCase cases[] = {
        {3, {250, 501, 753}, 753, {"blue", "show"}, 0.05},
        {4, {250, 501, 753, 1006}, 1006, {"blue", "show"}, 0.05},
        {60, {100, 201, 303, 406}, 60 * 59 / 2 + 100 * 60, {"show", "blue"}, 0.05},
        {120, {50, 101, 153, 206}, 120 * 119 / 2 + 50 * 120, {"show", "red", "blue"}, 0.1},
        {350, {}, 0, {}, 0},
        {600, {0, 1, 3, 6}, 600 * 599 / 2, {"show", "red", "blue"}, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        PassRig rig;
        rig.createDir("Many");
        // Starting at 1000 keeps the numbers at four digits, so the names have equal length and
        // sort in the order they were made.
        for (int i = 0; i < c.files; ++i)
            rig.createFile("Many/F" + std::to_string(1000 + i) + ".TXT");
        rig.open(rig.at("Many"));

        rig.passes.doit2_Click();

        const auto& widths = rig.surface().widths;
        if (c.firstWidths.empty()) {
            EXPECT_TRUE(widths.empty());
        } else {
            // This has to end the test on a mismatch: the range below reads as many elements as
            // `firstWidths` holds, and back() needs at least one.
            ASSERT_EQ(widths.size(), static_cast<std::size_t>(c.files));
            EXPECT_EQ(std::vector<long long>(widths.begin(), widths.begin() + c.firstWidths.size()),
                      c.firstWidths);
            EXPECT_EQ(widths.back(), c.lastWidth);
        }
        // The per-entry events repeat for each file and a single "hide" closes the pass. Three
        // files give "blue", "show" three times and then "hide", seven events in all.
        std::vector<std::string> events;
        for (int i = 0; i < c.files; ++i)
            events.insert(events.end(), c.eventsPerEntry.begin(), c.eventsPerEntry.end());
        events.push_back("hide");
        EXPECT_EQ(rig.surface().events, events);
        // A fixed 0.75 is waited whatever the count; 120 files at 0.1 each bring it to 12.75. The
        // tolerance absorbs the rounding of many small additions.
        EXPECT_NEAR(rig.rig.clock.waited, 0.75 + c.files * c.waitPerEntry, 1e-6);
        for (const auto& name : rig.names("Many"))
            EXPECT_EQ(name, LowerName(name));
        // The loop above would also pass on an empty folder, so the count shows that no file was
        // lost.
        EXPECT_EQ(rig.names("Many").size(), static_cast<std::size_t>(c.files));
        EXPECT_EQ(rig.messageTexts().size(), 1u);  // the question, no failure
    }
}

// How each way of ending leaves the program.
struct EndCase {
    const char* title;
    std::function<std::string(PassRig&)> setUp;  // returns the folder to open
    std::deque<int> answers;
    std::vector<std::string> messages;  // with "@" standing for the opened folder
    bool passCancelled;
    // A function rather than a string, because the paths are known only once the rig has made its
    // temporary folder.
    std::function<std::string(PassRig&)> currentFolder;
    int clicks;
    std::string text;  // text1 at the end
    std::vector<int> pointer;
    std::vector<std::string> filesAfter;
};

TEST(CurrentFolderPass, EndStates)
{
    const auto web = [](PassRig& r) {
        r.createFile("Web/Index.Html");
        r.createFile("Web/README.TXT");
        return r.at("Web");
    };
    const auto atFolder = [](PassRig& r) { return r.at("Web"); };
    const std::string question = "Change ALL files in  @" + kQuestionEnd;
    // Two clicks mean the pass went through to its end, even on an empty folder or after a
    // failure; a declined question or a refused root stops after one and leaves the pointer alone.
    // The failure case records the default pointer twice, once more than a normal end does.
    const EndCase cases[] = {
        {"normal end", web, {kAnswerYes}, {question}, false, atFolder, 2,
         "README.TXTreadme.txt", {kPointerHourglass, kPointerDefault},
         {"index.html", "readme.txt"}},
        {"an empty folder still waits and clicks twice",
         [](PassRig& r) { return r.createDir("Empty"); }, {kAnswerYes}, {question}, false,
         [](PassRig& r) { return r.at("Empty"); }, 2, "before",
         {kPointerHourglass, kPointerDefault}, {}},
        {"question declined", web, {kAnswerNo}, {question}, true, atFolder, 1, "before", {},
         {"Index.Html", "README.TXT"}},
        {"the drive's root is refused",
         [](PassRig& r) {
             // The upper-case name would change if the pass touched the root before refusing it.
             r.createFile("ROOT.TXT");
             return r.drive;
         },
         {}, {kRootRefusal}, false, [](PassRig& r) { return r.drive; }, 1, "before", {},
         {"ROOT.TXT"}},
        {"a failure as the last event leaves the thanks and the program folder",
         [](PassRig& r) {
             r.createFile("Web/Index.Html");
             // The leading 'Z' places this name after Index.Html in the list, so no later entry
             // overwrites the thanks in text1.
             r.createFile("Web/" + tooLongOnceLowered('Z'));
             return r.at("Web");
         },
         {kAnswerYes}, {question, kApology}, false,
         [](PassRig& r) { return r.program; }, 2, kThanks,
         {kPointerHourglass, kPointerDefault, kPointerDefault},
         {"index.html", tooLongOnceLowered('Z')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PassRig rig;
        const std::string folder = c.setUp(rig);
        rig.open(folder);
        // A marker: if it is still there at the end, the pass wrote no line to text1.
        rig.surface().setText("before");
        rig.messages().answers = c.answers;
        rig.state().PassCancelled = !c.passCancelled;  // the pass sets or clears it itself

        rig.passes.doit2_Click();

        std::vector<std::string> messages;
        for (std::string m : c.messages) {
            // Only the question holds an "@"; the refusal and the apology go through unchanged.
            if (const auto at = m.find('@'); at != std::string::npos)
                m.replace(at, 1, folder);
            messages.push_back(m);
        }
        EXPECT_EQ(rig.messageTexts(), messages);
        EXPECT_EQ(rig.state().PassCancelled, c.passCancelled);
        EXPECT_EQ(rig.state().SkipMixed, 0);
        EXPECT_EQ(rig.currentFolder(), c.currentFolder(rig));
        // The lists stay on the opened folder even where the failure has moved the current folder
        // to the program folder.
        EXPECT_EQ(rig.lists().treePath(), folder);
        EXPECT_EQ(rig.lists().filePath(), folder);
        EXPECT_EQ(rig.clicks(), c.clicks);
        EXPECT_EQ(rig.surface().text(), c.text);
        EXPECT_EQ(rig.rig.pointer.history, c.pointer);
        EXPECT_FALSE(rig.surface().progressVisible);
        // names() takes a path relative to the drive. The last name is enough because each case
        // opens either the drive itself or a folder directly inside it.
        EXPECT_EQ(rig.names(folder == rig.drive ? "" : lastNameOf(folder)), sorted(c.filesAfter));
    }
}

// Covers the second listed volume, and goes in through Label1_Click to show that the label gives
// the same refusal as the button.
TEST(CurrentFolderPass, RefusesTheRootOfEveryListedVolume)
{
    PassRig rig;
    rig.tmp.createFile("Stick/KEEP.TXT");
    rig.open(rig.stick);
    rig.passes.Label1_Click();
    EXPECT_EQ(rig.messageTexts(), std::vector<std::string>{kRootRefusal});
    EXPECT_EQ(rig.tmp.names("Stick"), std::vector<std::string>{"KEEP.TXT"});
    EXPECT_EQ(rig.currentFolder(), rig.stick);
}

// A stick mounted after the drive list was read, reached through the folder list: its root
// is refused all the same, by every command that refuses roots.
TEST(CurrentFolderPass, RefusesTheRootOfAVolumeMountedSinceTheDriveListWasRead)
{
    // Same text as the constant of this name in passes_fixture.h, which this local one hides; a
    // change to the message has to be made in both.
    const std::string kRootWarning =
        "Remember, doing the root of a drive will cuase Nimbrel to lockup! I will address "
        "this issue in version 2. In the mean while, please do not try to force Nimbrel into "
        "doing the root of a drive, with exception of the A:\\ drive.  Thanks. ";
    struct Case {
        const char* title;
        std::function<void(RenamePasses&)> command;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"current-folder pass", [](RenamePasses& p) { p.doit2_Click(); }, {kRootRefusal}},
        {"with the subfolders", [](RenamePasses& p) { p.doall_subs_Click(); }, {kRootRefusal}},
        {"folder names", [](RenamePasses& p) { p.Lowerfolders(); }, {kRootWarning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PassRig rig;
        // "Late" is an ordinary folder on the drive until it is added to the volume list below.
        // The file in "Sub" is there to show that the subfolder pass doesn't go below a refused
        // root.
        rig.createFile("Late/ROOT.TXT");
        rig.createFile("Late/Sub/FILE.TXT");
        rig.rig.volumes.list.push_back({rig.at("Late"), "LATE"});  // mounted now
        rig.open(rig.at("Late"));

        c.command(rig.passes);

        EXPECT_EQ(rig.messageTexts(), c.messages);
        EXPECT_EQ(rig.names("Late"), (std::vector<std::string>{"ROOT.TXT", "Sub"}));
        EXPECT_EQ(rig.names("Late/Sub"), std::vector<std::string>{"FILE.TXT"});
    }
}

TEST(CurrentFolderPass, DeclinedPassIsClearedByTheNextOne)
{
    PassRig rig;
    rig.createFile("Web/README.TXT");
    rig.open(rig.at("Web"));
    // Taken in order, one for each question: the first pass is declined, the second goes ahead.
    rig.messages().answers = {kAnswerNo, kAnswerYes};
    rig.passes.doit2_Click();
    EXPECT_TRUE(rig.state().PassCancelled);
    rig.passes.doit2_Click();
    // Nothing in the test resets the flag, so the second pass must have cleared it itself.
    EXPECT_FALSE(rig.state().PassCancelled);
    EXPECT_EQ(rig.names("Web"), std::vector<std::string>{"readme.txt"});
}

TEST(CurrentFolderPass, SkipMixedModeLastsUntilItsQuestionIsAnsweredNo)
{
    PassRig rig;
    // The "y" in second place makes this a mixed name, while A.TXT has no lower-case letter among
    // its first two characters. The two names tell a skipping pass from a normal one.
    rig.createFile("Web/MyPage.Html");
    rig.createFile("Web/A.TXT");
    rig.open(rig.at("Web"));
    const std::string skipQuestion = "Change ALL files in  " + rig.at("Web") + kSkipMixedEnd;
    const std::string passQuestion = "Change ALL files in  " + rig.at("Web") + kQuestionEnd;

    rig.passes.skip_mixed_Click();  // Yes
    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{"MyPage.Html", "a.txt"}));

    rig.createFile("Web/B.TXT");
    rig.passes.doit2_Click();  // no question, still skipping
    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{"MyPage.Html", "a.txt", "b.txt"}));
    // The message list grows over the whole test, so one entry after two passes proves the second
    // asked nothing.
    EXPECT_EQ(rig.messageTexts(), std::vector<std::string>{skipQuestion});

    rig.messages().answers = {kAnswerNo};
    // Clicks add up over the rig's life; the count is saved so that the declined command can be
    // checked for adding none.
    const int clicks = rig.clicks();
    rig.passes.skip_mixed_Click();  // No: the mode ends, nothing else happens
    EXPECT_EQ(rig.state().SkipMixed, 0);
    EXPECT_EQ(rig.clicks(), clicks);
    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{"MyPage.Html", "a.txt", "b.txt"}));

    // The scripted No has been used up by now, so this question is answered as when nothing is
    // scripted, and the pass runs.
    rig.passes.doit2_Click();  // asks again and renames every name
    EXPECT_EQ(rig.messageTexts(),
              (std::vector<std::string>{skipQuestion, skipQuestion, passQuestion}));
    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{"a.txt", "b.txt", "mypage.html"}));
}

TEST(CurrentFolderPass, OnlyTheFileNameIsLoweredNeverItsFolder)
{
    PassRig rig;
    rig.createFile("Web/Site/Index.Html", "site");
    // A separate folder on a case-sensitive file system. If the pass lowered the whole path
    // instead of the last name, the file would end up in here.
    rig.createDir("web/site");
    rig.open(rig.at("Web/Site"));
    rig.passes.doit2_Click();
    EXPECT_EQ(rig.messageTexts(),
              std::vector<std::string>{"Change ALL files in  " + rig.at("Web/Site") + kQuestionEnd});
    EXPECT_EQ(rig.names("Web/Site"), std::vector<std::string>{"index.html"});
    EXPECT_EQ(rig.read("Web/Site/index.html"), "site");
    EXPECT_TRUE(rig.names("web/site").empty());
    EXPECT_EQ(rig.currentFolder(), rig.at("Web/Site"));
}

// `failing` must be spelled exactly as in `files`: it picks the file expected to keep its name and
// the line of text1 expected just before the thanks.
struct FailureCase {
    const char* title;
    std::vector<std::string> files;
    std::string failing;  // the entry whose rename is refused
    std::vector<std::string> after;
};

TEST(CurrentFolderPass, RefusedRenameShowsTheApologyAndGoesOn)
{
    // With the twin present, README.TXT can't become readme.txt without replacing it, so both must
    // survive. In each case a name before and a name after the failing one show that the rest are
    // still renamed.
    const FailureCase cases[] = {
        {"a lower-case twin already exists", {"Alpha.TXT", "README.TXT", "readme.txt", "Zeta.TXT"},
         "README.TXT", {"README.TXT", "alpha.txt", "readme.txt", "zeta.txt"}},
        {"the volume refuses the new name", {"Alpha.TXT", tooLongOnceLowered('M'), "Zeta.TXT"},
         tooLongOnceLowered('M'), {tooLongOnceLowered('M'), "alpha.txt", "zeta.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PassRig rig;
        for (const auto& f : c.files)
            rig.createFile("Web/" + f);
        rig.open(rig.at("Web"));

        rig.passes.doit2_Click();

        EXPECT_EQ(rig.names("Web"), sorted(c.after));
        // createFile writes a file's own path into it, so the contents tell which original each
        // name now holds. The failing file and readme.txt are read under their old names, the
        // others under their lowered ones.
        for (const auto& f : c.files)  // every file keeps its contents
            EXPECT_EQ(rig.read("Web/" + (f == c.failing || f == "readme.txt" ? f : LowerName(f))),
                      "Web/" + f);
        // The question and a single apology: entries after the failure add no message.
        EXPECT_EQ(rig.messageTexts().size(), 2u);
        EXPECT_EQ(rig.messageTexts().back(), kApology);
        // The thanks replaces the failing entry's line until the next entry's line.
        const auto& texts = rig.surface().texts;
        const auto failed = std::find(texts.begin(), texts.end(), c.failing + LowerName(c.failing));
        // Both checks must end the test when they fail, because the line after them reads the
        // element that follows the one found.
        ASSERT_NE(failed, texts.end());
        ASSERT_NE(failed + 1, texts.end());
        EXPECT_EQ(*(failed + 1), kThanks);
        EXPECT_EQ(texts.back(), "Zeta.TXTzeta.txt");
        // The pass ends in the program folder even though later entries were renamed without
        // trouble, while the lists stay on the folder it worked in.
        EXPECT_EQ(rig.currentFolder(), rig.program);
        EXPECT_EQ(rig.lists().filePath(), rig.at("Web"));
        EXPECT_EQ(sorted(rig.lists().files()), sorted(c.after));
        EXPECT_EQ(rig.rig.pointer.current, kPointerDefault);
        EXPECT_EQ(rig.clicks(), 2);
    }
}

TEST(CurrentFolderPass, FolderGoneBeforeThePassEndsItWithTheApology)
{
    PassRig rig;
    rig.createFile("Web/README.TXT");
    rig.open(rig.at("Web"));
    // Removed after opening, so the lists still point at a folder that is no longer there when the
    // pass starts.
    std::filesystem::remove_all(rig.at("Web"));

    rig.passes.doit2_Click();

    // The apology comes alone: the pass fails before it gets to its question.
    EXPECT_EQ(rig.messageTexts(), std::vector<std::string>{kApology});
    EXPECT_EQ(rig.clicks(), 1);
    EXPECT_EQ(rig.currentFolder(), rig.program);
    EXPECT_EQ(rig.surface().text(), kThanks);
    // A failure isn't a cancellation; only a declined question sets this flag.
    EXPECT_FALSE(rig.state().PassCancelled);
}

// The user opens another folder while the pass waits before its loop: the pass still
// renames the files of its own folder, as listed when it settled on it.
TEST(CurrentFolderPass, ANavigationDuringTheWaitChangesNothingItRenames)
{
    PassRig rig;
    rig.createFile("Web/Index.Html");
    rig.createFile("Web/README.TXT");
    rig.createFile("Other/OTHER.TXT");
    rig.open(rig.at("Web"));
    bool navigated = false;
    // The clock calls this during the pass's waits, perhaps more than once, so the flag limits it
    // to one navigation. The hourglass appears only after the question has been answered Yes,
    // which places the navigation inside the running pass.
    rig.rig.clock.onEvents = [&] {
        if (!navigated && rig.rig.pointer.current == kPointerHourglass) {
            navigated = true;
            ASSERT_FALSE(rig.lists().setTreePath(rig.at("Other")));
        }
    };

    rig.passes.doit2_Click();

    EXPECT_TRUE(navigated);
    EXPECT_EQ(rig.messageTexts().size(), 1u);  // the question, no apology
    EXPECT_EQ(rig.names("Web"), (std::vector<std::string>{"index.html", "readme.txt"}));
    // The upper-case name in the newly opened folder would give away a pass that read the file
    // list again after the wait.
    EXPECT_EQ(rig.names("Other"), std::vector<std::string>{"OTHER.TXT"});
    EXPECT_EQ(rig.surface().texts.back(), "README.TXTreadme.txt");
}

// The folder last current on the drive (an earlier pass's) has been removed since: the
// selected folder is there, so the pass runs there, on this drive as on any other.
TEST(CurrentFolderPass, AnEarlierFolderRemovedSinceDoesNotStopThePass)
{
    for (const bool stick : {false, true}) {
        SCOPED_TRACE(stick ? "another volume" : "the drive");
        PassRig rig;
        // Relative to the temporary folder, not to the drive, so that the same steps can run on
        // either volume.
        const std::string base = stick ? "Stick/" : "Drive/";
        rig.tmp.createFile(base + "Old/OLD.TXT");
        rig.tmp.createFile(base + "Web/README.TXT");
        rig.open(rig.tmp.path(base + "Old"));
        // Stands in for the earlier pass, since opening a folder in the lists doesn't change the
        // current folder.
        ASSERT_FALSE(rig.rig.folders.setCurrentFolder(rig.tmp.path(base + "Old")));
        std::filesystem::remove_all(rig.tmp.path(base + "Old"));
        ASSERT_FALSE(rig.lists().setTreePath(rig.tmp.path(base + "Web")));  // in the folder list

        rig.passes.doit2_Click();

        // Only the question, with no apology: the missing old folder isn't reported as a failure.
        EXPECT_EQ(rig.messageTexts(),
                  std::vector<std::string>{"Change ALL files in  " + rig.tmp.path(base + "Web") +
                                           kQuestionEnd});
        EXPECT_EQ(rig.tmp.names(base + "Web"), std::vector<std::string>{"readme.txt"});
        EXPECT_EQ(rig.currentFolder(), rig.tmp.path(base + "Web"));
    }
}

TEST(CurrentFolderPass, Label1RunsThePassInsideItsBorder)
{
    PassRig rig;
    rig.createFile("Web/README.TXT");
    rig.open(rig.at("Web"));
    bool borderDuringPass = false;
    // The hook may run several times, so the result is accumulated; one call with the border on is
    // enough.
    rig.rig.clock.onEvents = [&] { borderDuringPass |= rig.surface().border[1]; };
    rig.passes.Label1_Click();
    EXPECT_TRUE(borderDuringPass);
    // Exactly one switch on and one off, so the border is gone again once the pass returns.
    EXPECT_EQ(rig.surface().borders,
              (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
    EXPECT_EQ(rig.names("Web"), std::vector<std::string>{"readme.txt"});
}

}  // namespace
}  // namespace nimbrel::test
