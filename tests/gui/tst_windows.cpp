// The help window and the about box through their real controls, on their own and as the
// main window opens them.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "gui/support/form_rig.h"
#include "support/doubles.h"
#include "support/temp_dir.h"
#include "ui/click_label.h"
#include "windows/aboutbox.h"
#include "windows/form2.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// Services on doubles, with a program folder whose path has blanks in it and no
// LICENSE.txt, as the licence button must cope with both.
struct WindowRig {
    TempDir root;
    std::string programFolder = root.createDir("My Programs/Nimbrel");
    Rig rig{std::vector<Volume>{Volume{"/", ""}}, programFolder};

    Context& ctx() { return rig.ctx; }
    // The click as "<- Go back." and OK play it: looked up in the current folder.
    std::string clickByName() const { return rig.folders.currentFolder() + "/click.wav"; }
};

// Runs `act` on the modal window once it is up, from inside its modal loop. A dialog that
// `act` leaves open is rejected, so a failed check never leaves the test hanging.
void whenModal(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            whenModal(act);  // not up yet: look again on the next turn of the loop
            return;
        }
        act(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
    });
}

// Calls `onShow` each time a widget of type T is about to be shown, anywhere.
template <typename T>
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(std::function<void(T*)> onShow) : onShow_(std::move(onShow))
    {
        qApp->installEventFilter(this);
    }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (T* widget = qobject_cast<T*>(watched))
                onShow_(widget);
        return false;
    }

private:
    std::function<void(T*)> onShow_;
};

QLabel* helpLabel(Form2& form, int number)
{
    QLabel* labels[] = {nullptr, form.Label1, form.Label2, form.Label3,
                        form.Label4, form.Label5, form.Label6};
    return labels[number];
}

// Centred on its screen, give or take the window frame.
bool isCentred(QWidget* window)
{
    const QPoint offset =
        window->frameGeometry().center() - window->screen()->availableGeometry().center();
    return offset.manhattanLength() <= 8;
}

}  // namespace

class WindowsTest : public QObject {
    Q_OBJECT

private slots:
    // ---- The help window on its own ----

    void helpWindowFrame()
    {
        WindowRig w;
        Form2 form(w.ctx());
        form.show();
        QCOMPARE(form.windowTitle(), QString("Nimbrel HelP ScreeN"));
        QCOMPARE(form.minimumSize(), QSize(634, 490));
        QCOMPARE(form.maximumSize(), QSize(634, 490));
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(form.isWindow());
        QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
        QVERIFY(!form.isModal());
        QVERIFY(isCentred(&form));
        QCOMPARE(form.Command1->text(), QString("<- Go back."));
        QCOMPARE(form.Command3->text(), QString("Read the LICENSE Agreement"));
        QCOMPARE(form.Command1->geometry(), QRect(16, 448, 177, 33));
        QCOMPARE(form.Command3->geometry(), QRect(440, 448, 177, 33));
    }

    // Each label in its place, with its text, and the whole text fits the place.
    void helpTexts_data()
    {
        QTest::addColumn<int>("label");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("begins");
        QTest::addColumn<bool>("whole");
        QTest::newRow("Label1") << 1 << QRect(-2, -2, 635, 44)
                                << "This is the HeLp ScReeN for Nimbrel" << true;
        QTest::newRow("Label2")
            << 2 << QRect(16, 24, 601, 29)
            << "Nimbrel is a Windows 95/98/Windows NT/Windows 2000/Windows XP utility." << true;
        QTest::newRow("Label3")
            << 3 << QRect(16, 48, 601, 97)
            << "Nimbrel is a true 32 bit compiled program that will change Upper case, and "
               "MiXeD case file names to all lower case file names. "
            << false;
        QTest::newRow("Label4")
            << 4 << QRect(16, 144, 601, 65)
            << "Nimbrel will either bring up a Windows user interface, where you will be able "
               "to select a folder or subfolder, and change all the files in that folder to "
               "lower case file names and rename the folder name to lower case as well. "
            << false;
        QTest::newRow("Label6")
            << 6 << QRect(16, 224, 601, 145)
            << "You can also select files in Windows Explorer box and drag and drop them on the "
               "Nimbrel Icon where they will be converted to lower case file names. "
            << false;
        QTest::newRow("Label5 (disclaimer)") << 5 << QRect(16, 368, 601, 65) << "" << false;
    }
    void helpTexts()
    {
        QFETCH(int, label);
        QFETCH(QRect, place);
        QFETCH(QString, begins);
        QFETCH(bool, whole);
        WindowRig w;
        Form2 form(w.ctx());
        form.show();
        QLabel* l = helpLabel(form, label);
        QCOMPARE(l->geometry(), place);
        // The subfolder pass in the help's own words.
        if (label == 4)
            QVERIFY(l->text().contains("all the files in the subfolders 1 deep too"));
        if (whole) {
            QCOMPARE(l->text(), begins);
        } else {
            QVERIFY2(l->text().startsWith(begins), qPrintable(l->text()));
            QVERIFY(l->text().size() > begins.size() + 40);  // and goes on
        }
        QVERIFY2(l->heightForWidth(place.width()) <= place.height(),
                 qPrintable(QString("needs %1 px").arg(l->heightForWidth(place.width()))));
    }

    void goBackKeepsTheWindowLoaded()
    {
        WindowRig w;
        Form2 form(w.ctx());
        QCOMPARE(form.loadCount(), 0);
        form.show();
        QCOMPARE(form.loadCount(), 1);
        const QString heading = form.Label1->text();
        const QString disclaimer = form.Label5->text();

        QTest::mouseClick(form.Command1, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(w.rig.sound.played, std::vector<std::string>{w.clickByName()});

        form.show();
        form.show();  // a request while it shows leaves it shown
        QVERIFY(form.isVisible());
        QCOMPARE(form.loadCount(), 1);
        QCOMPARE(form.Label1->text(), heading);
        QCOMPARE(form.Label5->text(), disclaimer);
    }

    // The desktop's handler for text files first, then the usual editors in turn, then
    // nano in a terminal; nothing shown when none can start. The path is one argument,
    // blanks and all, whether or not the document is there. No sound.
    void licenceLaunchOrder_data()
    {
        QTest::addColumn<QList<bool>>("starts");
        QTest::addColumn<int>("tried");
        QTest::newRow("desktop's handler starts") << QList<bool>{true} << 1;
        QTest::newRow("no handler, no GNOME Text Editor, gedit starts")
            << QList<bool>{false, false, true} << 3;
        QTest::newRow("none can start") << QList<bool>(9, false) << 9;
    }
    void licenceLaunchOrder()
    {
        QFETCH(QList<bool>, starts);
        QFETCH(int, tried);
        WindowRig w;
        for (bool ok : starts)
            w.rig.launcher.startResults.push_back(ok);
        Form2 form(w.ctx());
        form.show();
        QTest::mouseClick(form.Command3, Qt::LeftButton);

        const std::string path = w.programFolder + "/LICENSE.txt";
        const std::vector<std::vector<std::string>> all = {
            {"xdg-open", path}, {"gnome-text-editor", path}, {"gedit", path},
            {"kate", path},     {"mousepad", path},          {"xed", path},
            {"pluma", path},    {"featherpad", path},
            {"x-terminal-emulator", "-e", "nano", path}};
        QCOMPARE(Form2::licenceCommands(path), all);
        std::vector<std::vector<std::string>> started;
        for (const auto& s : w.rig.launcher.started) {
            started.push_back({s.program});
            started.back().insert(started.back().end(), s.args.begin(), s.args.end());
        }
        QCOMPARE(started, std::vector<std::vector<std::string>>(all.begin(), all.begin() + tried));
        QVERIFY(w.rig.messages.shown.empty());
        QVERIFY(w.rig.sound.played.empty());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(form.isVisible());
    }

    // ---- The about box on its own ----

    void aboutBoxLook()
    {
        WindowRig w;
        AboutBox box(w.ctx());
        QVERIFY(box.isModal());
        QVERIFY(box.windowTitle().isEmpty());
        QCOMPARE(box.minimumSize(), QSize(490, 299));
        QCOMPARE(box.maximumSize(), QSize(490, 299));
        QVERIFY(!(box.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
        // The artwork is compiled in: a missing resource would show as an empty picture and
        // the plain arrow.
        QCOMPARE(box.Image1->pixmap().size(), QSize(452, 201));
        QCOMPARE(box.Image1->geometry(), QRect(16, 3, 452, 201));
        QCOMPARE(box.Label5->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(box.Label5->text(),
                 QString("For support or questions, visit my site:  " NIMBREL_WEB_ADDRESS));
        QVERIFY(box.Label5->font().underline());
        QCOMPARE(box.Label5->geometry(), QRect(48, 232, 377, 33));
        QCOMPARE(box.btn_OK->text(), QString("OK"));
    }

    // The link asks the desktop to open the address with its scheme; the box stays open.
    // The banner does nothing.
    void linkOpensTheAddressAndTheBoxStays()
    {
        WindowRig w;
        AboutBox box(w.ctx());
        box.show();
        QTest::mouseClick(box.Image1, Qt::LeftButton);
        QVERIFY(w.rig.launcher.opened.empty());
        QTest::mouseClick(box.Label5, Qt::LeftButton);
        QCOMPARE(w.rig.launcher.opened, std::vector<std::string>{"http://" NIMBREL_WEB_ADDRESS});
        QVERIFY(w.rig.launcher.started.empty());
        QVERIFY(box.isVisible());
        QVERIFY(w.rig.sound.played.empty());
    }

    // However the box is closed, the main window comes back; only OK clicks.
    void aboutBoxTakesTheMainWindowsPlace_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("clicks");
        QTest::newRow("OK") << 0 << 1;
        QTest::newRow("Escape") << 1 << 0;
        QTest::newRow("window manager's close") << 2 << 0;
    }
    void aboutBoxTakesTheMainWindowsPlace()
    {
        QFETCH(int, how);
        QFETCH(int, clicks);
        WindowRig w;
        QWidget mainWindow;
        mainWindow.resize(200, 100);
        mainWindow.show();
        const QPoint place = mainWindow.pos();

        bool sawBox = false, mainShown = true, centred = false;
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<AboutBox*>(modal);
            sawBox = box != nullptr;
            mainShown = mainWindow.isVisible();
            centred = isCentred(modal);
            if (!box)
                return;
            if (how == 0)
                QTest::mouseClick(box->btn_OK, Qt::LeftButton);
            else if (how == 1)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
        });
        showAboutBox(w.ctx(), &mainWindow);

        QVERIFY(sawBox);
        QVERIFY(!mainShown);
        QVERIFY(centred);
        QVERIFY(mainWindow.isVisible());
        QCOMPARE(mainWindow.pos(), place);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(w.rig.sound.count(w.clickByName()), clicks);
    }

    // ---- As the main window opens them ----

    // Help from the menu, from Label4 and from its bulb: one click from the program folder,
    // the help window shows with its texts, the main window stays usable. The label's
    // border is drawn while the help window opens and gone afterwards.
    void helpFromTheMainWindow_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("border");
        QTest::newRow("menu item 6") << 0 << false;
        QTest::newRow("Label4") << 1 << true;
        QTest::newRow("bulb_on_4") << 2 << true;
    }
    void helpFromTheMainWindow()
    {
        QFETCH(int, how);
        QFETCH(bool, border);
        FormRig rig;
        rig.form->show();
        int shows = 0;
        bool borderWhileOpening = false;
        ShowWatcher<Form2> watcher([&](Form2*) {
            ++shows;
            borderWhileOpening = rig.form->Label4->hasBorder();
        });
        auto ask = [&] {
            if (how == 0)
                rig.form->menuItems[5]->trigger();
            else
                QTest::mouseClick(how == 1 ? rig.form->Label4 : rig.form->bulb_on_4,
                                  Qt::LeftButton);
        };
        ask();
        Form2* help = rig.form->helpWindow();
        QVERIFY(help && help->isVisible());
        QCOMPARE(shows, 1);
        QCOMPARE(borderWhileOpening, border);
        QVERIFY(!rig.form->Label4->hasBorder());
        QCOMPARE(rig.sound.played, std::vector<std::string>{rig.click()});
        QCOMPARE(help->Label1->text(), QString("This is the HeLp ScReeN for Nimbrel"));
        QVERIFY(rig.form->isVisible());
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        // Go back, then ask again: the same window, loaded once.
        QTest::mouseClick(help->Command1, Qt::LeftButton);
        QVERIFY(!help->isVisible());
        ask();
        QCOMPARE(rig.form->helpWindow(), help);
        QVERIFY(help->isVisible());
        QCOMPARE(help->loadCount(), 1);
    }

    // About from the menu, from Label7 and from its bulb: the main window hides while the
    // box shows; the label's border stays drawn the whole time and goes after OK.
    void aboutFromTheMainWindow_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("border");
        QTest::newRow("menu item 9") << 0 << false;
        QTest::newRow("Label7") << 1 << true;
        QTest::newRow("bulb_on_7") << 2 << true;
    }
    void aboutFromTheMainWindow()
    {
        QFETCH(int, how);
        QFETCH(bool, border);
        FormRig rig;
        rig.form->show();
        bool sawBox = false, mainShown = true, borderDuring = !border;
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<AboutBox*>(modal);
            sawBox = box != nullptr;
            mainShown = rig.form->isVisible();
            borderDuring = rig.form->Label7->hasBorder();
            if (box)
                QTest::mouseClick(box->btn_OK, Qt::LeftButton);
        });
        if (how == 0)
            rig.form->menuItems[8]->trigger();
        else
            QTest::mouseClick(how == 1 ? rig.form->Label7 : rig.form->bulb_on_7, Qt::LeftButton);

        QVERIFY(sawBox);
        QVERIFY(!mainShown);
        QCOMPARE(borderDuring, border);
        QVERIFY(rig.form->isVisible());
        QVERIFY(!rig.form->Label7->hasBorder());
        // The opener's click from the program folder, OK's from the current folder.
        const std::string byName = rig.folders->currentFolder() + "/click.wav";
        QCOMPARE(rig.sound.played, (std::vector<std::string>{rig.click(), byName}));
        QCOMPARE(rig.ended, 0);
    }

    // ---- Pictures for the documentation ----

    // With NIMBREL_SCREENSHOTS set to a folder, writes help-window.png and about-box.png
    // there (run on a real display, such as Xvfb, to take them from the screen).
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("NIMBREL_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("set NIMBREL_SCREENSHOTS to a folder to write the screenshots");
        QVERIFY(QDir().mkpath(folder));
        auto shoot = [](QWidget* window) {
            return QGuiApplication::platformName() == "offscreen"
                       ? window->grab()
                       : window->screen()->grabWindow(window->winId());
        };
        WindowRig w;
        Form2 form(w.ctx());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(shoot(&form).save(folder + "/help-window.png"));
        form.hide();
        AboutBox box(w.ctx());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(shoot(&box).save(folder + "/about-box.png"));
    }
};

QTEST_MAIN(WindowsTest)
#include "tst_windows.moc"
