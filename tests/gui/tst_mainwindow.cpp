// The main window through its real controls: menu, side labels, bulbs and lists.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/support/form_rig.h"
#include "platform/qt/network_drive_dialog.h"
#include "ui/click_label.h"
#include "windows/form2.h"

using namespace nimbrel;
using namespace nimbrel::test;

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startTextAfterLoad()
    {
        FormRig rig;
        rig.form->Form_Load();
        QCOMPARE(rig.form->text1->toPlainText(), QString("Thank you for choosing Nimbrel!"));
        // Start-up makes the program folder current; the lists stay where the program started.
        QCOMPARE(QString::fromStdString(rig.folders->currentFolder()),
                 QString::fromStdString(rig.program.path()));
        QCOMPARE(QString::fromStdString(rig.form->lists().treePath()),
                 QString::fromStdString(rig.work.path()));
    }

    // Started in a folder that has gone since: the lists show the nearest folder above it.
    void startFolderThatHasGone()
    {
        TempDir program, work;
        work.createDir("Start");
        work.createFile("Above.TXT");
        FakeVolumes volumes(std::vector<Volume>{{"/", ""}});
        QVERIFY(chdir(work.path("Start").c_str()) == 0);
        Folders folders(volumes, program.path());
        QVERIFY(rmdir(work.path("Start").c_str()) == 0);
        ScriptedMessages messages;
        SoundRecorder sound;
        FakeClock clock;
        RecordingPointer pointer;
        RecordingLauncher launcher;
        Form1 form({messages, sound, clock, pointer, launcher, folders});
        QCOMPARE(form.lists().treePath(), work.path());
        QCOMPARE(form.FileFlb->model()->rowCount(), 1);
        QVERIFY(chdir("/") == 0);
    }

    void menuCaptionsInOrder()
    {
        FormRig rig;
        const QStringList expected = {
            "&Change ALL To Lower case ",
            "Change &ALL Files in current PLUS all files in Subdirectories to Lower Case",
            "Do all &UPPER Case, skip miXed CaSe",
            "Open File for &Viewing",
            "Map Network Dirve",
            "&Help",
            "&Cancel or clear Text Box",
            "Lower Folders Names",
            "&AbOut tHiS prOgRam",
            "&Exit"};
        QStringList captions;
        for (QAction* action : rig.form->fileMenu->actions())
            captions << action->text();
        QCOMPARE(captions, expected);
        QCOMPARE(rig.form->fileMenu->title(), QString("&File"));
        QVERIFY(rig.form->menuItems[0]->isChecked());
        rig.form->menuItems[0]->toggle();
        QVERIFY(rig.form->menuItems[0]->isChecked());
    }

    // A click on a bulb or on menu item 7 runs the clear action with Label5's border drawn
    // while it runs and removed afterwards.
    void clearActionFlashesLabel5_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("label") << 0;
        QTest::newRow("bulb") << 1;
        QTest::newRow("menu item 7") << 2;
    }
    void clearActionFlashesLabel5()
    {
        QFETCH(int, how);
        FormRig rig;
        rig.form->show();
        bool sawBorder = false;
        rig.clock.onEvents = [&] { sawBorder = sawBorder || rig.form->Label5->hasBorder(); };
        if (how == 0)
            QTest::mouseClick(rig.form->Label5, Qt::LeftButton);
        else if (how == 1)
            QTest::mouseClick(rig.form->bulb_on_5, Qt::LeftButton);
        else
            rig.form->menuItems[6]->trigger();
        QVERIFY(sawBorder);
        QVERIFY(!rig.form->Label5->hasBorder());
        QCOMPARE(rig.form->text1->toPlainText(),
                 QString("Click a file ONCE, then on the menu, select Open File to view."));
    }

    // Controls keep their places; a smaller window cuts them off.
    void resizingMovesNothing()
    {
        FormRig rig;
        rig.form->show();
        const QRect label = rig.form->Label1->geometry();
        const QRect files = rig.form->FileFlb->geometry();
        rig.form->resize(300, 200);
        QTRY_COMPARE(rig.form->size(), QSize(300, 200));
        QCOMPARE(rig.form->Label1->geometry(), label);
        QCOMPARE(rig.form->FileFlb->geometry(), files);
        QVERIFY(!rig.form->centralWidget()->rect().contains(files));
    }

    void exitPlaysTwoClicksAndShowsTheFarewell()
    {
        FormRig rig;
        rig.form->Form_Load();
        rig.form->show();
        QString textAtEnd;
        rig.form->endProgram = [&] {
            ++rig.ended;
            textAtEnd = rig.form->text1->toPlainText();
        };
        const double before = rig.clock.waited;
        rig.form->menuItems[9]->trigger();
        QCOMPARE(rig.ended, 1);
        QCOMPARE(rig.sound.count(rig.click()), 2);
        QCOMPARE(textAtEnd, QString("Thank you for using 'Nimbrel' by Vostrand!"));
        QVERIFY(rig.clock.waited - before >= 2.0);
        QCOMPARE(rig.pointer.current, kPointerHourglass);
    }

    void exitLabelDoesTheSame()
    {
        FormRig rig;
        rig.form->show();
        QTest::mouseClick(rig.form->Label8, Qt::LeftButton);
        QCOMPARE(rig.ended, 1);
        QCOMPARE(rig.sound.count(rig.click()), 2);
    }

    void closeBoxPlaysOneClick()
    {
        FormRig rig;
        rig.form->Form_Load();
        rig.form->show();
        rig.form->close();
        QCOMPARE(rig.ended, 1);
        QCOMPARE(rig.sound.count(rig.click()), 1);
        QCOMPARE(rig.form->text1->toPlainText(), QString("Thank you for choosing Nimbrel!"));
    }

    // The close box during the farewell's wait ends the program there, with its own click;
    // the help window goes with the main window, and the exit's close adds nothing.
    void closeDuringTheFarewell()
    {
        FormRig rig;
        rig.form->show();
        rig.form->menuItems[5]->trigger();
        QVERIFY(rig.form->helpWindow() && rig.form->helpWindow()->isVisible());
        rig.sound.played.clear();
        int endedInWait = -1;
        rig.clock.onEvents = [&] {
            if (endedInWait < 0 && rig.form->text1->toPlainText().startsWith("Thank you for using")) {
                rig.form->close();
                endedInWait = rig.ended;
            }
        };
        rig.form->menuItems[9]->trigger();
        QCOMPARE(endedInWait, 1);
        QCOMPARE(rig.ended, 1);
        QCOMPARE(rig.sound.count(rig.click()), 2);
        QVERIFY(!rig.form->helpWindow()->isVisible());
    }

    void driveThatIsNotReady()
    {
        FormRig rig(std::vector<Volume>{{"/nimbrel-no-such-drive", "GONE"}});
        const std::string before = rig.form->lists().treePath();
        rig.form->DiskDrv->setCurrentIndex(2);
        rig.form->DiskDrv_Change(2);
        QCOMPARE(rig.messages.texts(),
                 std::vector<std::string>{"I am sorry an error has occured. Please RECHECK the "
                                          "drive that you are on and retry the operation again."});
        QCOMPARE(rig.messages.shown[0].buttons, Buttons::Ok);
        QCOMPARE(rig.form->DiskDrv->currentIndex(), 2);
        QCOMPARE(rig.form->lists().treePath(), before);
        QCOMPARE(rig.form->lists().filePath(), before);
        QCOMPARE(rig.pointer.current, kPointerDefault);
    }

    // Picking the drive already shown keeps the folder the user went to; after a failed
    // change, picking that drive again retries it.
    void pickingTheShownDriveAgain()
    {
        TempDir other;
        const std::string late = other.path("late");
        FormRig rig(std::vector<Volume>{{late, "LATE"}});
        rig.work.createDir("Deep");
        rig.openFolder(rig.work.path("Deep"));
        QCOMPARE(rig.form->DiskDrv->currentIndex(), 1);
        rig.form->DiskDrv_Change(1);
        QCOMPARE(rig.form->lists().treePath(), rig.work.path("Deep"));
        rig.form->DiskDrv_Change(2);
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        other.createFile("late/Ready.TXT");
        rig.form->DiskDrv_Change(2);
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        QCOMPARE(rig.form->lists().treePath(), late);
        QCOMPARE(rig.form->FileFlb->model()->rowCount(), 1);
    }

    // A mount path longer than the drive list is wide shows whole in its drop-down.
    void longDriveEntriesShowWhole()
    {
        const std::string longRoot = "/media/ann/Holiday Photos 2024 (backup copy of the card)";
        FormRig rig(std::vector<Volume>{{longRoot, ""}});
        QComboBox* drives = rig.form->DiskDrv;
        QCOMPARE(drives->itemText(2), QString::fromStdString(longRoot));
        const int textWidth = drives->view()->fontMetrics().horizontalAdvance(drives->itemText(2));
        QVERIFY(textWidth > drives->width());
        QVERIFY(drives->view()->minimumWidth() > textWidth);
    }

    void readyDriveShowsItsCurrentFolder()
    {
        TempDir other;
        other.createDir("Sub");
        other.createFile("On Other.TXT");
        FormRig rig(std::vector<Volume>{{other.path(), "OTHER"}});
        rig.form->DiskDrv_Change(2);
        QVERIFY(rig.messages.shown.empty());
        QCOMPARE(rig.form->lists().treePath(), other.path());
        QCOMPARE(rig.form->FileFlb->model()->rowCount(), 1);
        QCOMPARE(rig.form->FileFlb->model()->index(0, 0).data().toString(), QString("On Other.TXT"));
    }

    void folderDoubleClickShowsItsFiles()
    {
        FormRig rig;
        rig.work.createFile("Top.TXT");
        rig.work.createFile("Web/Index.Html");
        rig.work.createFile("Web/.hidden");
        rig.work.createDir("Web/Images");
        QVERIFY(mkfifo(rig.work.path("Web/pipe").c_str(), 0600) == 0);
        rig.openFolder(rig.work.path());
        QListView* tree = rig.form->TreeDir;
        int webRow = -1;
        for (int r = 0; r < tree->model()->rowCount(); ++r)
            if (tree->model()->index(r, 0).data().toString().trimmed() == "Web")
                webRow = r;
        QVERIFY(webRow >= 0);
        // A single click only highlights.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(tree->model()->index(webRow, 0)).center());
        QCOMPARE(rig.form->lists().filePath(), rig.work.path());
        const QPoint at = tree->visualRect(tree->model()->index(webRow, 0)).center();
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(rig.form->lists().filePath(), rig.work.path("Web"));
        QStringList shown;
        for (int r = 0; r < rig.form->FileFlb->model()->rowCount(); ++r)
            shown << rig.form->FileFlb->model()->index(r, 0).data().toString();
        QCOMPARE(shown, (QStringList{".hidden", "Index.Html"}));
    }

    // A folder removed since the list was read: a message, the list read again without it,
    // and both lists stay on the folder they showed.
    void folderThatHasGone()
    {
        FormRig rig;
        rig.work.createDir("Gone");
        rig.work.createFile("Keep.TXT");
        rig.openFolder(rig.work.path());
        QListView* tree = rig.form->TreeDir;
        const auto rowNamed = [tree](const QString& name) {
            for (int r = 0; r < tree->model()->rowCount(); ++r)
                if (tree->model()->index(r, 0).data().toString().trimmed() == name)
                    return r;
            return -1;
        };
        const int row = rowNamed("Gone");
        QVERIFY(row >= 0);
        QVERIFY(rmdir(rig.work.path("Gone").c_str()) == 0);
        const QPoint at = tree->visualRect(tree->model()->index(row, 0)).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(rig.messages.shown.size(), std::size_t(1));
        QVERIFY(rig.messages.shown[0].text.find("No such file or directory") != std::string::npos);
        QCOMPARE(rowNamed("Gone"), -1);
        QCOMPARE(rig.form->lists().treePath(), rig.work.path());
        QCOMPARE(rig.form->FileFlb->model()->rowCount(), 1);
    }

    void rightButtonOpensTheSelectedFile()
    {
        FormRig rig;
        rig.work.createFile("Page.HTML", "<P>Hello</P>\r\n");
        rig.openFolder(rig.work.path());
        rig.form->show();
        QListView* files = rig.form->FileFlb;
        const QPoint at = files->visualRect(files->model()->index(0, 0)).center();
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, at);
        bool sawBorder = false;
        rig.clock.onEvents = [&] { sawBorder = sawBorder || rig.form->Label3->hasBorder(); };
        QTest::mouseClick(files->viewport(), Qt::RightButton, {}, at);
        QVERIFY(sawBorder);
        QCOMPARE(rig.form->text1->toPlainText().trimmed(), QString("<P>Hello</P>"));
        QVERIFY(rig.form->Label9->isVisible());
        QCOMPARE(rig.pointer.history.front(), kPointerHourglass);
        QCOMPARE(rig.pointer.current, kPointerDefault);
        // Left and middle buttons do nothing of the kind.
        rig.pointer.history.clear();
        QTest::mouseClick(files->viewport(), Qt::MiddleButton, {}, at);
        QVERIFY(rig.pointer.history.empty());
    }

    // The lists and the text box in their own colours, where no entry or text covers them.
    void listsAndTextBoxColours()
    {
        FormRig rig;
        rig.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
        const std::pair<QWidget*, QColor> backgrounds[] = {
            {rig.form->DiskDrv, QColor(0xC0, 0xC0, 0xC0)},
            {rig.form->TreeDir, QColor(0xE0, 0xE0, 0xE0)},
            {rig.form->FileFlb, QColor(0xE0, 0xE0, 0xE0)},
            {rig.form->text1, QColor(0xE0, 0xE0, 0xE0)},
        };
        for (const auto& [widget, colour] : backgrounds) {
            const QImage image = widget->grab().toImage();
            const QPoint empty(image.width() / 2, image.height() * 3 / 4);
            QCOMPARE(image.pixelColor(empty).name(), colour.name());
        }
    }

    // A double-click on the empty part of the file list renames nothing and asks nothing:
    // the pair of names the last rename left is not offered again.
    void doubleClickBelowTheFilesDoesNothing()
    {
        FormRig rig;
        rig.work.createFile("Page.HTML");
        rig.openFolder(rig.work.path());
        rig.form->show();
        rig.form->state().OldName = rig.work.path("Page.HTML");
        rig.form->state().NewName = rig.work.path("page.html");
        QListView* files = rig.form->FileFlb;
        const QPoint below(files->viewport()->width() / 2, files->viewport()->height() - 5);
        QVERIFY(!files->indexAt(below).isValid());
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, below);
        QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(rig.messages.texts(), std::vector<std::string>{});
        QCOMPARE(rig.sound.beeps(), 0);
        QCOMPARE(rig.work.names(), std::vector<std::string>{"Page.HTML"});
    }

    // Only the left button's double-click renames a file or opens a folder.
    void otherButtonsDoubleClickNothing()
    {
        FormRig rig;
        rig.work.createFile("Page.HTML");
        rig.work.createDir("Web");
        rig.openFolder(rig.work.path());
        rig.form->show();
        // (The right button on the file list opens the file for viewing: not tried here.)
        const std::pair<QListView*, std::vector<Qt::MouseButton>> tries[] = {
            {rig.form->FileFlb, {Qt::MiddleButton}},
            {rig.form->TreeDir, {Qt::MiddleButton, Qt::RightButton}},
        };
        for (const auto& [list, buttons] : tries) {
            const int row = list->model()->rowCount() - 1;
            const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            for (Qt::MouseButton button : buttons) {
                QTest::mouseClick(list->viewport(), button, {}, at);
                QTest::mouseDClick(list->viewport(), button, {}, at);
            }
        }
        QCOMPARE(rig.messages.texts(), std::vector<std::string>{});
        QCOMPARE(rig.work.names(), (std::vector<std::string>{"Page.HTML", "Web"}));
        QCOMPARE(rig.form->lists().treePath(), rig.work.path());
    }

    // A minified page is one very long line: it is shown in pieces, read-only, and the
    // commands still get the text exactly as it was set.
    void veryLongLineIsShownInPieces()
    {
        FormRig rig;
        const std::string line(3 * 1024 * 1024, 'X');
        rig.form->setText(line + "\r\n");
        QVERIFY(rig.form->text1->isReadOnly());
        QVERIFY(rig.form->text1->blockCount() > 100);
        QCOMPARE(rig.form->text(), line + "\r\n");
        rig.form->setText("short\r\n");
        QVERIFY(!rig.form->text1->isReadOnly());
        QCOMPARE(rig.form->text1->blockCount(), 2);
    }

    // A text edited by hand is read back from the box, its lines ended by CR LF.
    void editedTextIsReadFromTheBox()
    {
        FormRig rig;
        rig.form->setText("one\r\n");
        rig.form->text1->moveCursor(QTextCursor::End);
        QTest::keyClicks(rig.form->text1, "two");
        QCOMPARE(rig.form->text(), std::string("one\r\ntwo"));
        // Characters the box shows as something else come back as they were.
        rig.form->setText("\xEF\xBB\xBF" "a\xC2\xA0" "b\r\n");
        rig.form->text1->moveCursor(QTextCursor::End);
        QTest::keyClicks(rig.form->text1, "c");
        QCOMPARE(rig.form->text(), std::string("\xEF\xBB\xBF" "a\xC2\xA0" "b\r\nc"));
    }

    // Over an entry, each list shows its own tooltip, as it does between entries.
    void listsShowTheirTooltipsOverEntries()
    {
        FormRig rig;
        rig.work.createDir("Web");
        rig.work.createFile("Page.HTML");
        rig.openFolder(rig.work.path());
        rig.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
        const std::pair<QListView*, QString> lists[] = {
            {rig.form->TreeDir, "Double click to open this folder"},
            {rig.form->FileFlb, "Double click a file to change it to lower case.   RIGHT click a "
                                "file to view it!"},
        };
        for (const auto& [list, tip] : lists) {
            const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
            QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &help);
            QTRY_COMPARE(QToolTip::text(), tip);
            QToolTip::hideText();
        }
    }

    // The dialog hands the address to `gio mount` as one argument and closes when the mount
    // succeeded; a failure stays in the dialog, every line of it readable. Without a user
    // name and password gio is told to log in anonymously and gets no input at all.
    void networkDialogMountsThroughGio_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("mounted") << 0;
        QTest::newRow("refused") << 2;
    }
    void networkDialogMountsThroughGio()
    {
        QFETCH(int, exitCode);
        TempDir bin;
        const std::string gio = bin.createFile(
            "gio", "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args\"\n"
                   "cat > \"$d/stdin\"\n"
                   "echo 'gio: smb://nas/web: Failed to mount Windows share: Connection "
                   "refused. The server could not be reached; check the address and that the "
                   "server is running.' >&2\nexit " + std::to_string(exitCode) + "\n");
        QVERIFY(chmod(gio.c_str(), 0755) == 0);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(bin.path()) + ":" + path);
        NetworkDriveDialog dialog;
        dialog.show();
        dialog.address->setText("smb://nas/web");
        QTest::mouseClick(dialog.mountButton, Qt::LeftButton);
        qputenv("PATH", path);
        QCOMPARE(bin.read("args"), std::string("mount\n--anonymous\n--\nsmb://nas/web\n"));
        QCOMPARE(bin.read("stdin"), std::string());
        if (exitCode == 0) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            return;
        }
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.status->text().contains("Connection refused"));
        QVERIFY(dialog.status->height() >= dialog.status->heightForWidth(dialog.status->width()));
        QVERIFY(dialog.rect().contains(dialog.status->geometry()));
    }

    // A share that asks: gio prompts for what the share wants and reads each answer as a
    // line of its standard input. The password never shows in gio's arguments or
    // environment, and the password box is empty after every try. A refused password
    // keeps the dialog open for another try; gio is not answered twice.
    void networkDialogAnswersGiosPrompts_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("answers");  // what gio read, one line per prompt
        QTest::addColumn<bool>("mounted");
        const QString right = QString::fromUtf8("s\u00e9cret & <pass> word");
        QTest::newRow("Windows share") << "smb://nas/web" << right
                                       << "bob\nOFFICE\n" + right + "\n" << true;
        QTest::newRow("ssh share: no domain") << "sftp://nas/web" << right
                                              << "bob\n" + right + "\n" << true;
        QTest::newRow("wrong password") << "smb://nas/web" << "guess"
                                        << "bob\nOFFICE\nguess\n" << false;
    }
    void networkDialogAnswersGiosPrompts()
    {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, answers);
        QFETCH(bool, mounted);
        TempDir bin;
        // Prompts as gio prints them; a Windows share also asks for the domain. A wrong
        // password makes it ask again, and input that has been closed makes it give up.
        const std::string gio = bin.createFile("gio", R"sh(#!/bin/sh
d=$(dirname "$0")
printf '%s\n' "$@" > "$d/args"
env > "$d/env"
for a; do share=$a; done
echo 'Authentication Required'
echo 'Enter password for share on server:'
ask() { printf '%s' "$1"; IFS= read -r answer || exit 2; printf '%s\n' "$answer" >> "$d/stdin"; }
ask 'User [ann]: '
case $share in smb://*) ask 'Domain [WORKGROUP]: ' ;; esac
ask 'Password: '
echo
[ "$answer" = "$(printf 's\303\251cret & <pass> word')" ] && exit 0
ask 'User [bob]: '
exit 3
)sh");
        QVERIFY(chmod(gio.c_str(), 0755) == 0);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(bin.path()) + ":" + path);
        NetworkDriveDialog dialog;
        dialog.show();
        dialog.address->setText(address);
        QCOMPARE(dialog.password->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.domain->isEnabled(), address.startsWith("smb:"));
        dialog.user->setText("bob");
        dialog.domain->setText("OFFICE");
        dialog.password->setText(password);
        QTest::mouseClick(dialog.mountButton, Qt::LeftButton);
        qputenv("PATH", path);

        QCOMPARE(QString::fromStdString(bin.read("args")), "mount\n--\n" + address + "\n");
        QCOMPARE(QString::fromStdString(bin.read("stdin")), answers);
        QVERIFY(!QString::fromStdString(bin.read("env")).contains(password));
        QVERIFY(dialog.password->text().isEmpty());
        if (mounted) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            return;
        }
        QVERIFY(dialog.isVisible());
        QVERIFY2(dialog.status->text().contains("did not accept the user name or password"),
                 qPrintable(dialog.status->text()));
        QVERIFY(!dialog.status->text().contains(password));
        QVERIFY(dialog.mountButton->isEnabled());
    }

    void networkDrivesRereadsTheDriveList()
    {
        FormRig rig;
        TempDir mapped;
        const int before = rig.form->DiskDrv->count();
        rig.volumes.list.push_back({mapped.path(), "SHARE"});
        QTest::mouseClick(rig.form->Command3, Qt::LeftButton);
        QCOMPARE(rig.networkDialogs, 1);
        QCOMPARE(rig.form->DiskDrv->count(), before + 1);
        rig.volumes.list.pop_back();
        rig.form->menuItems[4]->trigger();
        QCOMPARE(rig.networkDialogs, 2);
        QCOMPARE(rig.form->DiskDrv->count(), before);
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
