// The real message boxes, through the real main window: every box that names a file or
// folder shows the name exactly as it is, whatever markup it looks like, and a box whose
// title is empty shows an empty title.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include "app/command_line.h"
#include "engine/case_rules.h"
#include "gui/support/form_rig.h"
#include "platform/qt/qt_services.h"
#include "ui/click_label.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// What a reader sees in the box: its label's text as the label renders it.
QString shownText(QMessageBox* box)
{
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return QStringLiteral("<no label>");
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Answers each message box as it comes up, with the next of `answers` (the box's first
// button when none is left), and notes what it showed.
class BoxAnswerer : public QObject {
public:
    struct Seen {
        QString text;   // as the program gave it
        QString shown;  // as the box shows it
        QString title;
    };
    QList<QMessageBox::StandardButton> answers;
    QList<Seen> seen;

    BoxAnswerer()
    {
        connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::look);
        timer_.start(5);
    }

private:
    void look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.append({box->text(), shownText(box), box->windowTitle()});
        QAbstractButton* button =
            answers.isEmpty() ? box->buttons().value(0) : box->button(answers.takeFirst());
        if (!button)
            button = box->buttons().value(0);
        button->click();
    }
    QTimer timer_;
};

QString q(const std::string& s) { return QString::fromStdString(s); }

// Names that read as markup: a tag, an entity, and the bare characters.
void addNames()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("tag") << "<b>Bold.TXT";
    QTest::newRow("entity") << "Tom&lt;Jerry.TXT";
    QTest::newRow("bare < > &") << "R&D <Draft> 1 > 0.TXT";
}

std::string lower(const QString& name) { return LowerName(name.toStdString()); }

void selectFile(FormRig& rig, const QString& name)
{
    QListView* files = rig.form->FileFlb;
    for (int r = 0; r < files->model()->rowCount(); ++r) {
        const QModelIndex index = files->model()->index(r, 0);
        if (index.data().toString() == name) {
            QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                              files->visualRect(index).center());
            return;
        }
    }
    QFAIL(qPrintable("no row " + name));
}

// Every box showed its text exactly as given.
bool allShownAsGiven(const QList<BoxAnswerer::Seen>& seen)
{
    for (const auto& s : seen)
        if (s.shown != s.text)
            return false;
    return !seen.isEmpty();
}

}  // namespace

class MessageBoxesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setApplicationNames(); }

    // The double-click question, with its empty title, and the message of a refused rename.
    void singleFileRename_data()
    {
        addNames();
    }
    void singleFileRename()
    {
        QFETCH(QString, name);
        QtMessageBoxes boxes;
        FormRig rig({}, &boxes);
        const std::string file = rig.work.createFile(name.toStdString());
        const std::string target = rig.work.createFile(lower(name));  // the rename clashes
        rig.openFolder(rig.work.path());
        rig.form->show();
        selectFile(rig, name);
        BoxAnswerer answerer;
        answerer.answers = {QMessageBox::Yes, QMessageBox::Ok};

        rig.form->FileFlb_DblClick();

        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[0].shown, q("Change " + file + " to " + target + " ?"));
        QCOMPARE(answerer.seen[0].title, QString());
        QVERIFY2(answerer.seen[1].shown.startsWith(
                     q("Could not change " + file + " to " + target + ": ")),
                 qPrintable(answerer.seen[1].shown));
        QCOMPARE(answerer.seen[1].title, QString("Nimbrel"));
        QVERIFY(allShownAsGiven(answerer.seen));
    }

    // The current-folder pass names its folder in its question.
    void folderPassQuestion_data() { addNames(); }
    void folderPassQuestion()
    {
        QFETCH(QString, name);
        QtMessageBoxes boxes;
        FormRig rig({}, &boxes);
        const std::string folder = rig.work.createDir(name.toStdString());
        rig.work.createFile(name.toStdString() + "/Page.HTML");
        rig.openFolder(folder);
        rig.form->show();
        BoxAnswerer answerer;
        answerer.answers = {QMessageBox::No};

        rig.form->menuItems[0]->trigger();

        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY2(answerer.seen[0].shown.startsWith(q("Change ALL files in  " + folder + "   to")),
                 qPrintable(answerer.seen[0].shown));
        QVERIFY(allShownAsGiven(answerer.seen));
    }

    // Folder-name lowering names the folder it failed in.
    void folderNamesFailure_data() { addNames(); }
    void folderNamesFailure()
    {
        QFETCH(QString, name);
        QtMessageBoxes boxes;
        FormRig rig({}, &boxes);
        const std::string folder = rig.work.createDir(name.toStdString());
        rig.work.createDir(name.toStdString() + "/IMAGES");
        rig.work.createDir(name.toStdString() + "/images");  // lowering IMAGES clashes
        rig.openFolder(folder);
        rig.form->show();
        BoxAnswerer answerer;

        rig.form->menuItems[7]->trigger();

        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].shown, q("Renameing folder " + folder + "/ has caused an error!"));
        QVERIFY(allShownAsGiven(answerer.seen));
    }

    // The viewer's save question and its report name the copy; so does a failed save.
    void viewerSave_data()
    {
        addNames();
    }
    void viewerSave()
    {
        QFETCH(QString, name);
        for (const bool fails : {false, true}) {
            QtMessageBoxes boxes;
            FormRig rig({}, &boxes);
            rig.work.createFile(name.toStdString(), "HELLO\r\n");
            if (fails)
                rig.program.createDir(name.toStdString());  // a folder where the copy goes
            rig.openFolder(rig.work.path());
            rig.form->show();
            selectFile(rig, name);
            BoxAnswerer answerer;
            answerer.answers = {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::No};
            QTest::mouseClick(rig.form->Label3, Qt::LeftButton);
            QTest::mouseClick(rig.form->Label9, Qt::LeftButton);
            QTest::mouseClick(rig.form->Label9, Qt::LeftButton);

            const std::string copy = rig.program.path(name.toStdString());
            QCOMPARE(answerer.seen.size(), fails ? 2 : 3);
            QCOMPARE(answerer.seen[0].shown, q("Save the lowered case text file as  " + copy + " ?"));
            QVERIFY2(answerer.seen[1].shown.startsWith(
                         q(fails ? "The lowered case file could not be saved as " + copy + ": "
                                 : "The lowered case file was saved as " + copy + " in the ")),
                     qPrintable(answerer.seen[1].shown));
            QVERIFY(allShownAsGiven(answerer.seen));
        }
    }

    // The command line's failure message, as its box shows it with a display.
    void commandLineFailure_data() { addNames(); }
    void commandLineFailure()
    {
        QFETCH(QString, name);
        TempDir dir;
        const std::string missing = dir.path(name.toStdString());
        QtMessageBoxes boxes;
        SoundRecorder sound;
        std::string oldName, newName;
        BoxAnswerer answerer;

        QCOMPARE(GetCommandLine(missing, boxes, sound, oldName, newName), 1);

        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY2(answerer.seen[0].shown.endsWith(
                     q("\n\n" + missing + " -> " + dir.path(lower(name)))),
                 qPrintable(answerer.seen[0].shown));
        QCOMPARE(answerer.seen[0].title, QString("Nimbrel"));
        QVERIFY(allShownAsGiven(answerer.seen));
    }

    // An empty title stays empty, down to the name Qt hands the window system: with an
    // empty display name nothing is put in its place. Other titles keep their text.
    void emptyTitleStaysEmpty()
    {
        QCOMPARE(QGuiApplication::applicationDisplayName(), QString(""));
        QCOMPARE(QCoreApplication::applicationName(), QString("Nimbrel"));
        QtMessageBoxes boxes;
        BoxAnswerer answerer;
        boxes.show("untitled", Buttons::Ok, std::string());
        boxes.show("titled", Buttons::Ok);
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[0].title, QString());
        QCOMPARE(answerer.seen[1].title, QString("Nimbrel"));
    }
};

QTEST_MAIN(MessageBoxesTest)
#include "tst_message_boxes.moc"
