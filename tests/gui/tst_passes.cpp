// The rename passes through the real main window: its File menu items, side labels and
// file list, with message boxes answered by the scripted double.
#include <QAction>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "gui/support/form_rig.h"
#include "ui/click_label.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// The end of the question, after the folder's path. menuItem1 compares the whole text, so the
// three leading blanks and the punctuation count too.
const std::string kQuestionEnd =
    "   to lower case?  Once the files are all changed to lower case, it is hard to change "
    "them back! Are YOU SURE wish to continue??";
// Compared character for character, spelling included, so it has to change together with the text
// the window shows.
const std::string kRootWarning =
    "Remember, doing the root of a drive will cuase Nimbrel to lockup! I will address this "
    "issue in version 2. In the mean while, please do not try to force Nimbrel into doing "
    "the root of a drive, with exception of the A:\\ drive.  Thanks. ";

// The rows as the list displays them, top to bottom. Each is trimmed, so blanks around a name
// don't count in a comparison.
QStringList shown(QListView* list)
{
    QStringList rows;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        rows << list->model()->index(r, 0).data().toString().trimmed();
    return rows;
}

// What is really on disk in `rel`, as opposed to what a list shows. The tests compare the order
// too, with capitals ahead of small letters: "Other.TXT" comes before "index.html".
QStringList names(const TempDir& dir, const std::string& rel)
{
    QStringList out;
    for (const auto& n : dir.names(rel))
        out << QString::fromStdString(n);
    return out;
}

// The row of `name` in a list, -1 when it is not shown.
int rowOf(QListView* list, const QString& name)
{
    // The match is exact and minds case, so "Index.Html" is not found once its row reads
    // "index.html".
    return shown(list).indexOf(name);
}

}  // namespace

// Each test, and each data row, builds its own FormRig, so files, scripted answers and counts
// don't carry over. The files are created before openFolder, so that the lists have them when the
// folder is read.
class PassesWindowTest : public QObject {
    Q_OBJECT

private slots:
    void menuItem1_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes") << kAnswerYes;
        QTest::newRow("No") << kAnswerNo;
    }
    void menuItem1()
    {
        QFETCH(int, answer);
        FormRig rig;
        rig.work.createFile("Web/Index.Html");
        rig.work.createFile("Web/README.TXT");
        rig.openFolder(rig.work.path("Web"));
        rig.form->show();
        rig.messages.answers = {answer};
        bool barShown = false;
        // Command1 is hidden again by the time trigger() returns, so its visibility has to be
        // sampled while the pass runs. The || keeps the first sighting.
        rig.clock.onEvents = [&] {
            barShown = barShown || rig.form->Command1->isVisible();
            QCoreApplication::processEvents();
        };

        rig.form->menuItems[0]->trigger();

        // Comparing the full list of texts also fails the test if a second box comes up.
        QCOMPARE(rig.messages.texts(), std::vector<std::string>{"Change ALL files in  " +
                                                                rig.work.path("Web") + kQuestionEnd});
        if (answer == kAnswerYes) {
            QCOMPARE(names(rig.work, "Web"), (QStringList{"index.html", "readme.txt"}));
            QCOMPARE(shown(rig.form->FileFlb), (QStringList{"index.html", "readme.txt"}));
            // The old name and the new one stand side by side with no separator. Only the last
            // file's pair is there: Index.Html was renamed as well but has left no text.
            QCOMPARE(rig.form->text1->toPlainText(), QString("README.TXTreadme.txt"));
            QVERIFY(barShown);
            QCOMPARE(rig.sound.count(rig.click()), 2);
        } else {
            QCOMPARE(names(rig.work, "Web"), (QStringList{"Index.Html", "README.TXT"}));
            QVERIFY(rig.form->state().PassCancelled);
            QCOMPARE(rig.sound.count(rig.click()), 1);
        }
        // Holds for both answers: a refused pass must also leave the bar hidden and the pointer
        // back to normal.
        QVERIFY(!rig.form->Command1->isVisible());
        QCOMPARE(rig.pointer.current, kPointerDefault);
    }

    void skipMixedItem()
    {
        FormRig rig;
        rig.work.createFile("Web/Index.Html");
        rig.work.createFile("Web/README.TXT");
        rig.openFolder(rig.work.path("Web"));
        rig.form->show();

        rig.form->menuItems[2]->trigger();

        QCOMPARE(rig.messages.texts(),
                 std::vector<std::string>{"Change ALL files in  " + rig.work.path("Web") +
                                          "   to lower case, except Mixed Case letters? "});
        // Index.Html has capitals and small letters, so it stays. README.TXT is all capitals, so
        // it is lowered.
        QCOMPARE(names(rig.work, "Web"), (QStringList{"Index.Html", "readme.txt"}));
        QCOMPARE(rig.form->text1->toPlainText(), QString("README.TXTreadme.txt"));
        // The mode outlasts the pass, and the Label1 click below depends on that.
        QCOMPARE(rig.form->state().SkipMixed, 1);
        // Label1 now runs in skip-mixed mode without asking.
        rig.work.createFile("Web/B.TXT");
        // B.TXT was created after the folder was read, so the list must be read again before the
        // pass.
        rig.form->lists().rereadFiles();
        QTest::mouseClick(rig.form->Label1, Qt::LeftButton);
        // Still the one question from the menu item, so the click on Label1 asked nothing.
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        QCOMPARE(names(rig.work, "Web"), (QStringList{"Index.Html", "b.txt", "readme.txt"}));
        QVERIFY(!rig.form->Label1->hasBorder());
    }

    void doubleClickRenamesTheFile()
    {
        FormRig rig;
        rig.work.createFile("Web/Index.Html");
        rig.work.createFile("Web/Other.TXT");
        rig.openFolder(rig.work.path("Web"));
        rig.form->show();
        QListView* files = rig.form->FileFlb;
        const int row = rowOf(files, "Index.Html");
        // A failed QVERIFY leaves the test here, so a row of -1 is never used to work out a click
        // position.
        QVERIFY(row >= 0);
        // visualRect gives viewport coordinates, which is why the clicks go to the viewport and
        // not to the list itself.
        const QPoint at = files->visualRect(files->model()->index(row, 0)).center();

        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, at);

        QCOMPARE(rig.sound.beeps(), 3);
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        QCOMPARE(rig.messages.shown[0].text,
                 "Change " + rig.work.path("Web/Index.Html") + " to " +
                     rig.work.path("Web/index.html") + " ?");
        // The title is given and empty, which is not the same as no title at all (an optional
        // without a value).
        QCOMPARE(rig.messages.shown[0].title, std::optional<std::string>(""));
        QCOMPARE(names(rig.work, "Web"), (QStringList{"Other.TXT", "index.html"}));
        QVERIFY(rowOf(files, "index.html") >= 0);
        QCOMPARE(rig.pointer.current, kPointerDefault);
    }

    void label2ThroughTheFolderQuestion_data()
    {
        QTest::addColumn<bool>("viaBulb");
        QTest::addColumn<int>("foldersAnswer");
        QTest::newRow("label, folders too") << false << kAnswerYes;
        QTest::newRow("label, files only") << false << kAnswerNo;
        QTest::newRow("bulb, folders too") << true << kAnswerYes;
    }
    void label2ThroughTheFolderQuestion()
    {
        QFETCH(bool, viaBulb);
        QFETCH(int, foldersAnswer);
        FormRig rig;
        rig.work.createFile("Web/Index.Html");
        rig.work.createFile("Web/IMAGES/Photo.JPG");
        rig.openFolder(rig.work.path("Web"));
        rig.form->show();
        // Used in order: the first answer starts the pass, the second settles whether folder names
        // are lowered too.
        rig.messages.answers = {kAnswerYes, foldersAnswer};
        bool borderDuringWalk = false;
        // The border is there only during the walk, so it is noted from inside the event hook, as
        // a check after the click would come too late.
        rig.clock.onEvents = [&] {
            borderDuringWalk = borderDuringWalk || rig.form->Label2->hasBorder();
            QCoreApplication::processEvents();
        };

        QTest::mouseClick(viaBulb ? rig.form->bulb_on_2 : rig.form->Label2, Qt::LeftButton);

        QVERIFY(borderDuringWalk);
        QVERIFY(!rig.form->Label2->hasBorder());
        QCOMPARE(rig.messages.shown.size(), std::size_t(2));
        QCOMPARE(rig.messages.shown[1].text, std::string("Lower case on folders too?"));
        // The folder answer decides only the folder's own name. With No, IMAGES keeps its
        // capitals, yet Photo.JPG inside it still becomes photo.jpg.
        const QString images = foldersAnswer == kAnswerYes ? "images" : "IMAGES";
        QCOMPARE(names(rig.work, "Web"), (QStringList{images, "index.html"}));
        QCOMPARE(names(rig.work, "Web/" + images.toStdString()), QStringList{"photo.jpg"});
        QVERIFY(shown(rig.form->TreeDir).contains(images));
    }

    void lowerFoldersNames_data()
    {
        QTest::addColumn<bool>("atRoot");
        QTest::newRow("below the root") << false;
        QTest::newRow("at the root") << true;
    }
    void lowerFoldersNames()
    {
        QFETCH(bool, atRoot);
        FormRig rig;
        rig.work.createFile("Web/Images/Photo.JPG");
        rig.work.createDir("Web/CSS");
        rig.work.createDir("Top");
        // Opening the work folder itself plays the part of a drive's root, and opening Web is the
        // ordinary case one level down.
        rig.openFolder(atRoot ? rig.work.path() : rig.work.path("Web"));
        rig.form->show();

        rig.form->menuItems[7]->trigger();

        if (atRoot) {
            // At the root the warning is the only box, and nothing on disk changes at either
            // level.
            QCOMPARE(rig.messages.texts(), std::vector<std::string>{kRootWarning});
            QCOMPARE(names(rig.work, ""), (QStringList{"Top", "Web"}));
            QCOMPARE(names(rig.work, "Web"), (QStringList{"CSS", "Images"}));
        } else {
            QVERIFY(rig.messages.shown.empty());
            QCOMPARE(names(rig.work, "Web"), (QStringList{"css", "images"}));
            // Only folder names are lowered here, so the file inside keeps its capitals.
            QCOMPARE(names(rig.work, "Web/images"), QStringList{"Photo.JPG"});
            // The opened folder, Web, and its neighbour Top keep their names: the pass works below
            // the opened folder, not on it.
            QCOMPARE(names(rig.work, ""), (QStringList{"Top", "Web"}));
            QVERIFY(shown(rig.form->TreeDir).contains("images"));
        }
    }
};

// Supplies main() with the application object the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(PassesWindowTest)
#include "tst_passes.moc"
