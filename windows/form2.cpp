/*
 * Builds a fixed-size help window whose labels stay empty until it is first shown. The constructor
 * lays out six labels and two buttons at set places and connects the buttons. Showing and hiding
 * both pass through setVisible, which on the first showing fills in the texts and centres the
 * window, then leaves the rest to QWidget. One button hides the window, so its texts and position
 * data live on for the next showing; the other tries a list of programs in order until one starts
 * on the licence file.
 */
#include "windows/form2.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "engine/routines.h"
#include "platform/paths.h"
#include "windows/look.h"

namespace nimbrel {

// The order is the preference, since Command3_Click stops at the first command that starts. Each
// inner list must hold at least the program name, because the caller takes the front as the
// program and the rest as its arguments.
std::vector<std::vector<std::string>> Form2::licenceCommands(const std::string& path)
{
    // xdg-open hands the document to whatever the desktop opens text files with. Without
    // it, or with no program set for text files, the plain editors of the usual desktops
    // (GNOME, KDE, Xfce, Cinnamon, MATE, LXQt), then nano in the system's terminal.
    std::vector<std::vector<std::string>> commands;
    for (const char* program : {"xdg-open", "gnome-text-editor", "gedit", "kate", "mousepad",
                                "xed", "pluma", "featherpad"})
        commands.push_back({program, path});
    // Here the terminal is the program started, and it gets three arguments: "-e", "nano" and the
    // path.
    commands.push_back({"x-terminal-emulator", "-e", "nano", path});
    return commands;
}

namespace {

const QColor kHeadingBlue(0x00, 0x00, 0x80);
const QColor kTextBlue(0x00, 0x00, 0xC0);

// Plain text keeps Qt from reading a caption as markup, while a "\n" in it still breaks the line.
// Callers pass the horizontal alignment only; the top alignment is added here.
QLabel* label(QWidget* parent, const QRect& place, Qt::Alignment alignment, const QColor& colour)
{
    auto* l = new QLabel(parent);
    l->setGeometry(place);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(alignment | Qt::AlignTop);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

QPushButton* button(QWidget* parent, const QString& caption, const QRect& place)
{
    auto* b = new QPushButton(caption, parent);
    b->setGeometry(place);
    return b;
}

}  // namespace

Form2::Form2(Context& ctx, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ctx_(ctx)
{
    using namespace look;
    setWindowTitle(QStringLiteral("Nimbrel HelP ScreeN"));
    setFixedSize(px(9504), px(7344));
    setFont(sansFont(7.8, true));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    // In pixels this is -2, -2, 635 x 44, so it reaches down to 42 while Label2 starts at 24. The
    // overlap hides nothing, because the labels do not fill their own background.
    Label1 = label(this, twipRect(-30, -30, 9525, 660), Qt::AlignHCenter, kHeadingBlue);
    Label1->setFont(monoFont(15, true));
    Label2 = label(this, twipRect(240, 360, 9015, 435), Qt::AlignHCenter, kTextBlue);
    Label3 = label(this, twipRect(240, 720, 9015, 1455), Qt::AlignLeft, kTextBlue);
    Label4 = label(this, twipRect(240, 2160, 9015, 975), Qt::AlignLeft, kTextBlue);
    Label6 = label(this, twipRect(240, 3360, 9015, 2175), Qt::AlignLeft, kTextBlue);
    Label5 = label(this, twipRect(240, 5520, 9015, 975), Qt::AlignLeft, Qt::black);
    Label5->setFont(sansFont(6.6, false, true));

    Command1 = button(this, QStringLiteral("<- Go back."), twipRect(240, 6720, 2652, 492));
    Command3 = button(this, QStringLiteral("Read the LICENSE Agreement"),
                      twipRect(6600, 6720, 2652, 492));
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command3, &QPushButton::clicked, this, &Form2::Command3_Click);
}

void Form2::setVisible(bool visible)
{
    // The flag is set before the loading, so a nested call cannot load twice. Text and position
    // are settled before the base class makes the window visible, which avoids showing it empty or
    // seeing it jump.
    if (visible && !loaded_) {
        loaded_ = true;
        Form_Load();
        centreOnScreen();
    }
    QWidget::setVisible(visible);
}

void Form2::centreOnScreen()
{
    // The main window's screen is preferred, so that on a desktop with several screens the help
    // opens beside the program.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The available area leaves out panels and task bars, and its origin need not be 0, 0. With an
    // area of 1920 x 1040 at the origin the centre is 959, 519; the window is 634 x 490, so it
    // moves to 642, 274.
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

// The labels sit outside any layout and do not grow with their text: Label3, for one, has 601 x 97
// pixels, and a longer text would be cut off. Calling this directly counts as a load but does not
// set loaded_, so the first showing would still run it again.
void Form2::Form_Load()
{
    ++loadCount_;
    Label1->setText(QStringLiteral("This is the HeLp ScReeN for Nimbrel"));
    Label2->setText(QStringLiteral(
        "Nimbrel is a Windows 95/98/Windows NT/Windows 2000/Windows XP utility."));
    Label3->setText(QStringLiteral(
        "Nimbrel is a true 32 bit compiled program that will change Upper case, and MiXeD "
        "case file names to all lower case file names. This version can also skip the "
        "mixed-case names and leave them as they are, when you ask it to. Most web servers "
        "and browsers prefer lower-case file names, but saving files under old DOS and some "
        "versions of Windows has left many names in mixed or upper case. Nimbrel is here to "
        "rename all the files in a folder, or just the files you select, and the files in "
        "its subfolders, recursively, to lower-case names."));
    Label4->setText(QStringLiteral(
        "Nimbrel will either bring up a Windows user interface, where you will be able to "
        "select a folder or subfolder, and change all the files in that folder to lower case "
        "file names and rename the folder name to lower case as well. This version renames "
        "all files recursively: all the files in the folder, and all the files in the "
        "subfolders 1 deep too. Nimbrel can also lower all the characters in text-based "
        "files, such as HTML files."));
    Label6->setText(QStringLiteral(
        "You can also select files in Windows Explorer box and drag and drop them on the "
        "Nimbrel Icon where they will be converted to lower case file names. Nimbrel can be "
        "run from a command prompt as well, with the name of the file to rename. The renaming "
        "itself is done by the operating system: Nimbrel collects the names in the folders "
        "you choose into an array, converts them to lower case and has the system write them "
        "back. It renames the files in all of those folders, and the folder names too.\n"
        "Please use common sense: never rename the root of a drive, the Windows folders or "
        "Program Files. Windows objects to it, and such a rename usually ends in an error "
        "message from Nimbrel."));
    Label5->setText(QStringLiteral(
        "In no event will Vostrand be liable for any special, incidental, consequential, "
        "indirect or similar damages arising from loss of data or any other cause, even if "
        "Vostrand has been advised of the possibility of such damages. In any case, "
        "Vostrand's liability will never exceed the price paid for the licence to use this "
        "software. You bear the entire risk as to the quality and performance of the "
        "software."));
}

void Form2::Command1_Click()
{
    ClickSoundByName(ctx_);
    hide();
}

void Form2::Command3_Click()
{
    // The path is one argument, blanks and all; no shell sees it. Whether the document
    // exists is the started program's business.
    const std::string path = joinPath(ctx_.folders.dataFolder(), "LICENSE.txt");
    // A false result from start moves on to the next command, and a true one ends the search.
    for (const auto& command : licenceCommands(path))
        if (ctx_.launcher.start(command.front(), {command.begin() + 1, command.end()}))
            return;
}

}  // namespace nimbrel
