// The text viewer through the real main window: the open routes, the prompt's two clicks
// and their captions, the save dialogue's answers and the clear routes.
#include <QAction>
#include <QListView>
#include <QPlainTextEdit>
#include <QtTest>

#include "gui/support/form_rig.h"
#include "ui/click_label.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// The prompt's caption before its first click. Saving and clearing must both bring it back, so the
// tests compare the whole string.
const QString kLower = "Covert ALL text to lower case?";
const QString kSave = "Click this again to save these changes!";
// Saving, refusing to save and clearing all leave this text in the box, so finding it there means
// the viewer was reset.
const QString kHint = "Click a file ONCE, then on the menu, select Open File to view.";

// QCOMPARE wants the same type on both sides, so UTF-8 strings from the form and the doubles
// become QString first.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Clicks the file list's row that shows `name`.
void clickFile(FormRig& rig, const QString& name, Qt::MouseButton button = Qt::LeftButton)
{
    QListView* files = rig.form->FileFlb;
    for (int r = 0; r < files->model()->rowCount(); ++r) {
        const QModelIndex index = files->model()->index(r, 0);
        if (index.data().toString() == name) {
            // visualRect gives viewport coordinates, so the click must go to the viewport and not
            // to the list view around it.
            QTest::mouseClick(files->viewport(), button, {}, files->visualRect(index).center());
            return;
        }
    }
    QFAIL(qPrintable("no row " + name));
}

// isHidden reads the widget's own hidden flag, so the result does not depend on whether the main
// window is showing.
bool promptShown(const Form1& form) { return !form.Label9->isHidden() && !form.bulb_on_9->isHidden(); }
// This is not the negation of promptShown: if one of the pair is hidden and the other is not, both
// functions return false and either check fails.
bool promptHidden(const Form1& form) { return form.Label9->isHidden() && form.bulb_on_9->isHidden(); }

}  // namespace

// Qt Test runs the private slots, and a slot ending in _data supplies the rows for the test of the
// same name. Each test, and each row, builds its own FormRig, so no selection, text, message or
// sound carries over to the next.
class ViewerWindowTest : public QObject {
    Q_OBJECT

private slots:
    void openRoutes_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("Label3") << "Label3";
        QTest::newRow("bulb_on_3") << "bulb_on_3";
        // Menu rows count from one but menuItems counts from zero, so item 4 is menuItems[3].
        QTest::newRow("menu item 4") << "menu";
        QTest::newRow("right button over the file list") << "right";
    }
    void openRoutes()
    {
        QFETCH(QString, route);
        FormRig rig;
        // The page has a lone carriage return and no final line break, to exercise the line
        // handling on opening.
        rig.work.createFile("Page.HTM", "<P>Line ONE\rLine TWO");
        rig.openFolder(rig.work.path());
        rig.form->show();
        // This left click makes the selection for all four routes, the right button included,
        // since that one opens what is already selected.
        clickFile(rig, "Page.HTM");

        if (route == "Label3")
            QTest::mouseClick(rig.form->Label3, Qt::LeftButton);
        else if (route == "bulb_on_3")
            QTest::mouseClick(rig.form->bulb_on_3, Qt::LeftButton);
        else if (route == "menu")
            rig.form->menuItems[3]->trigger();
        else
            clickFile(rig, "Page.HTM", Qt::RightButton);

        // The form's text ends each line with CR LF: the lone CR became a pair and the unfinished
        // last line gained one. The box reports the same breaks as single line feeds.
        QCOMPARE(q(rig.form->text()), QString("<P>Line ONE\r\nLine TWO\r\n"));
        QCOMPARE(rig.form->text1->toPlainText(), QString("<P>Line ONE\nLine TWO\n"));
        QVERIFY(promptShown(*rig.form));
        QCOMPARE(rig.form->Label9->text(), kLower);
        QVERIFY(!rig.form->Label3->hasBorder());
        QCOMPARE(rig.sound.count(rig.click()), 1);
        QVERIFY(rig.messages.shown.empty());
    }

    // The right button opens the entry selected before; it selects nothing itself.
    void rightButtonOpensTheEntrySelectedBefore()
    {
        FormRig rig;
        rig.work.createFile("A.TXT", "First");
        rig.work.createFile("B.TXT", "Second");
        rig.openFolder(rig.work.path());
        rig.form->show();
        clickFile(rig, "A.TXT");
        clickFile(rig, "B.TXT", Qt::RightButton);
        QCOMPARE(q(rig.form->text()), QString("First\r\n"));
        QCOMPARE(q(rig.form->lists().selectedFileName()), QString("A.TXT"));
        QCOMPARE(rig.form->FileFlb->currentIndex().data().toString(), QString("A.TXT"));
        // One hourglass followed by one default means a single open that restored the pointer. The
        // extra parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(rig.pointer.history, (std::vector<int>{kPointerHourglass, kPointerDefault}));

        // The middle button must do nothing, so both the text and the number of sounds have to
        // stay as the right click left them.
        const auto soundsBefore = rig.sound.played.size();
        clickFile(rig, "B.TXT", Qt::MiddleButton);
        QCOMPARE(q(rig.form->text()), QString("First\r\n"));
        QCOMPARE(rig.sound.played.size(), soundsBefore);
    }

    void windows1252FileShowsItsCharacters()
    {
        FormRig rig;
        // In Windows-1252 these bytes are É and the curly quotes. A hex escape takes in every hex
        // digit after it, so the character following each one must not be 0-9 or A-F.
        rig.work.createFile("Old.TXT", "CAF\xC9 \x93QUOTE\x94\r\n");
        rig.openFolder(rig.work.path());
        rig.form->show();
        clickFile(rig, "Old.TXT");
        rig.form->menuItems[3]->trigger();
        QCOMPARE(rig.form->text1->toPlainText(), QString("CAFÉ “QUOTE”\n"));
    }

    void nothingSelectedShowsTheMessageOnly()
    {
        FormRig rig;
        rig.work.createFile("Page.HTM", "text");
        rig.openFolder(rig.work.path());
        rig.form->show();
        // Remembered rather than spelled out, so the test only demands that a failed open leaves
        // the box alone.
        const QString before = rig.form->text1->toPlainText();
        rig.form->menuItems[3]->trigger();
        QCOMPARE(rig.messages.texts(),
                 std::vector<std::string>{"This is a large file or a Binary file. I can not display "
                                          "this file in the text box. Please try that operation "
                                          "again. HTML and TXT files are best."});
        QCOMPARE(rig.messages.shown[0].buttons, Buttons::OkCancel);
        QCOMPARE(rig.form->text1->toPlainText(), before);
        QVERIFY(promptHidden(*rig.form));
    }

    void twoClicks_data()
    {
        // Answers are listed in the order the messages appear: the save question, a message
        // answered with OK, then the jump question. A No to the first ends the dialogue, so that
        // row needs one answer.
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("jumped");
        QTest::addColumn<bool>("onBulb");  // the prompt's clicks go to bulb_on_9
        QTest::newRow("Yes, then Yes") << QList<int>{kAnswerYes, kAnswerOk, kAnswerYes} << true << true << false;
        QTest::newRow("Yes, then No") << QList<int>{kAnswerYes, kAnswerOk, kAnswerNo} << true << false << true;
        QTest::newRow("No") << QList<int>{kAnswerNo} << false << false << false;
    }
    void twoClicks()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, saved);
        QFETCH(bool, jumped);
        QFETCH(bool, onBulb);
        FormRig rig;
        rig.work.createFile("Notes.TXT", "Dear ANN,\r\nSEE YOU 2morrow");
        rig.openFolder(rig.work.path());
        rig.form->show();
        clickFile(rig, "Notes.TXT");
        QTest::mouseClick(rig.form->Label3, Qt::LeftButton);
        // The cast gives both branches of the conditional the common type QWidget*.
        QWidget* prompt = onBulb ? static_cast<QWidget*>(rig.form->bulb_on_9) : rig.form->Label9;

        QTest::mouseClick(prompt, Qt::LeftButton);
        QCOMPARE(rig.form->text1->toPlainText(), QString("dear ann,\nsee you 2morrow\n"));
        QCOMPARE(rig.form->Label9->text(), kSave);
        QVERIFY(promptShown(*rig.form));
        // The first click only lowers the text in the box: nothing is written and nothing is asked
        // until the second.
        QVERIFY(rig.program.names().empty());
        QVERIFY(rig.messages.shown.empty());

        // The answers must be in place before this click, because the whole dialogue runs inside
        // it.
        rig.messages.answers.assign(answers.begin(), answers.end());
        QTest::mouseClick(prompt, Qt::LeftButton);

        const std::string prog = rig.program.path();
        QVERIFY(!rig.messages.shown.empty());
        QCOMPARE(q(rig.messages.shown[0].text),
                 q("Save the lowered case text file as  " + prog + "/Notes.TXT ?"));
        QCOMPARE(rig.messages.shown.size(), std::size_t(saved ? 3 : 1));
        if (saved) {
            // Opening ended the last line with a break and saving adds another, so the file ends
            // with two.
            QCOMPARE(q(rig.program.read("Notes.TXT")), QString("dear ann,\r\nsee you 2morrow\r\n\r\n"));
            QCOMPARE(q(rig.messages.shown[2].text), q("Jump to " + prog + " ?"));
        } else {
            QVERIFY(rig.program.names().empty());
        }
        QCOMPARE(rig.form->text1->toPlainText(), kHint);
        QVERIFY(promptHidden(*rig.form));
        QCOMPARE(rig.form->Label9->text(), kLower);
        QVERIFY(!rig.form->Label5->hasBorder());
        // Without a jump, the tree and the file list must both still be on the folder that was
        // opened.
        const std::string shown = jumped ? prog : rig.work.path();
        QCOMPARE(q(rig.form->lists().treePath()), q(shown));
        QCOMPARE(q(rig.form->lists().filePath()), q(shown));
        if (jumped) {
            QCOMPARE(q(rig.folders->currentFolder()), q(prog));
            // The program folder was empty before the save, so the saved file is its only row.
            QCOMPARE(rig.form->FileFlb->model()->rowCount(), 1);
            QCOMPARE(rig.form->FileFlb->model()->index(0, 0).data().toString(), QString("Notes.TXT"));
        }
    }

    // Text typed into the box is lowered and saved with the rest.
    void typedTextIsLoweredAndSaved()
    {
        FormRig rig;
        rig.work.createFile("Notes.TXT", "FIRST\r\n");
        rig.openFolder(rig.work.path());
        rig.form->show();
        clickFile(rig, "Notes.TXT");
        rig.form->menuItems[3]->trigger();
        // Opening left a break after FIRST, so the end of the text is the start of a new line and
        // TYPED lands there.
        rig.form->text1->moveCursor(QTextCursor::End);
        QTest::keyClicks(rig.form->text1, "TYPED");
        QTest::mouseClick(rig.form->Label9, Qt::LeftButton);
        QCOMPARE(rig.form->text1->toPlainText(), QString("first\ntyped"));
        rig.messages.answers = {kAnswerYes, kAnswerOk, kAnswerNo};
        QTest::mouseClick(rig.form->Label9, Qt::LeftButton);
        // The typed line had no break of its own, so the file ends with just the one that saving
        // adds.
        QCOMPARE(q(rig.program.read("Notes.TXT")), QString("first\r\ntyped\r\n"));
    }

    void clearRoutes_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("Label5") << "Label5";
        QTest::newRow("bulb_on_5") << "bulb_on_5";
        QTest::newRow("menu item 7") << "menu";
    }
    void clearRoutes()
    {
        QFETCH(QString, route);
        FormRig rig;
        rig.work.createFile("Notes.TXT", "SOME TEXT");
        rig.openFolder(rig.work.path());
        rig.form->show();
        clickFile(rig, "Notes.TXT");
        rig.form->menuItems[3]->trigger();
        // Lowering first moves the caption on to kSave, so the later check for kLower proves that
        // clearing resets it.
        QTest::mouseClick(rig.form->Label9, Qt::LeftButton);
        QCOMPARE(rig.form->Label9->text(), kSave);
        // Opening and lowering may already have played the click, so the test measures the one
        // that clearing adds.
        const int clicks = rig.sound.count(rig.click());

        if (route == "Label5")
            QTest::mouseClick(rig.form->Label5, Qt::LeftButton);
        else if (route == "bulb_on_5")
            QTest::mouseClick(rig.form->bulb_on_5, Qt::LeftButton);
        else
            rig.form->menuItems[6]->trigger();

        QCOMPARE(rig.form->text1->toPlainText(), kHint);
        QVERIFY(promptHidden(*rig.form));
        QCOMPARE(rig.form->Label9->text(), kLower);
        QCOMPARE(rig.sound.count(rig.click()), clicks + 1);
        QVERIFY(!rig.form->Label5->hasBorder());
        // Clearing drops the lowered text without saving it.
        QVERIFY(rig.program.names().empty());
    }
};

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ViewerWindowTest)
#include "tst_viewer.moc"
