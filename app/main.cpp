// Nimbrel's window program: the main window, and the command line when a message box or
// the desktop's beep needs a display. The `nimbrel` command starts it (see cli_main.cpp).
#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <iostream>
#include <unistd.h>

#include "app/command_form.h"
#include "app/command_line.h"
#include "app/site_command.h"
#include "app/terminal.h"
#include "platform/folders.h"
#include "platform/qt/network_drive_dialog.h"
#include "platform/qt/qt_services.h"
#include "platform/sound.h"
#include "platform/volumes.h"
#include "ui/form1.h"

using namespace nimbrel;

namespace {

bool haveDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// Platforms on which nobody sees a window: a message box there would wait for ever.
bool isUnseenPlatform()
{
    const QString name = QGuiApplication::platformName();
    return name == "offscreen" || name == "minimal";
}

// The platforms the command-line mode tries, in order, ending with one that always starts,
// so that a display that cannot be reached (a stale DISPLAY over ssh, another user's X
// server) leaves the program in terminal mode instead of aborting before the rename.
QByteArray platformsWithFallback()
{
    QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    if (platforms.isEmpty())
        platforms = qEnvironmentVariableIsEmpty("DISPLAY") ? "wayland" : "xcb;wayland";
    if (!platforms.split(';').contains("offscreen"))
        platforms += ";offscreen";
    return platforms;
}

int commandLineMode(char* program, const std::vector<std::string>& arguments)
{
    std::optional<QApplication> app;
    // Qt sees only the program's name: the argument text is a file name, never a Qt option.
    static int qtArgc = 1;
    static char* qtArgv[] = {program, nullptr};
    if (haveDisplay() && !startedFromTerminal()) {
        qputenv("QT_QPA_PLATFORM", platformsWithFallback());
        app.emplace(qtArgc, qtArgv);
        setApplicationNames();
    }
    if (app && !isUnseenPlatform()) {
        QtMessageBoxes boxes;
        TerminalMessages messages(&boxes);
        auto sound = makeSystemSound([] { QApplication::beep(); });
        return RenameArguments(arguments, messages, *sound);
    }
    TerminalMessages messages(nullptr);
    auto sound = makeSystemSound(terminalBell);
    return RenameArguments(arguments, messages, *sound);
}

int windowMode(int argc, char** argv)
{
    QApplication app(argc, argv);
    setApplicationNames();
    QtMessageBoxes messages;
    auto sound = makeSystemSound([] { QApplication::beep(); });
    QtEventClock clock;
    QtPointer pointer;
    QtLauncher launcher;
    auto volumes = makeSystemVolumes();
    Folders folders(*volumes, runningProgramLayout());

    Form1 form({messages, sound.operator*(), clock, pointer, launcher, folders});
    messages.setOwner(&form);
    form.showNetworkDialog = [&form] { NetworkDriveDialog(&form).exec(); };
    form.Form_Load();
    const QRect screen = form.screen()->availableGeometry();
    form.move(screen.center() - form.rect().center());
    form.show();
    return app.exec();
}

// A failure nothing else caught: its description, then the program ends.
void unhandledFailure()
{
    const std::string message = unhandledFailureText();
    std::cerr << message << std::endl;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && !isUnseenPlatform())
        QtMessageBoxes().show(message, Buttons::Ok);
    std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    std::set_terminate(unhandledFailure);
    // The command line is read whole first, as the nimbrel command reads it; options start
    // no Qt.
    std::vector<std::string> files;
    switch (commandForm(argc, argv, files)) {
    case CommandForm::Options: return runOptions(argc, argv);
    case CommandForm::Files: return commandLineMode(argv[0], files);
    case CommandForm::Window: break;
    }
    return windowMode(argc, argv);
}
