#pragma once
// The services as the desktop gives them: Qt message boxes, the Qt event loop, the
// program-wide override cursor, starting programs and opening addresses.
#include <QPointer>
#include <QWidget>

#include "platform/services.h"

namespace nimbrel {

// Every message box of the program is shown here. Its text is plain text, shown exactly as
// given: a file name such as "<b>Bold.TXT" or "Tom&lt;Jerry.TXT" is never read as markup.
class QtMessageBoxes : public MessageBoxes {
public:
    int show(const std::string& text, Buttons buttons,
             const std::optional<std::string>& title = std::nullopt) override;
    // Boxes are owned by this window when it is shown.
    void setOwner(QWidget* owner) { owner_ = owner; }

private:
    QPointer<QWidget> owner_;
};

// Names the program for the desktop (after the application object exists). A window whose
// title is empty keeps it empty: Qt would otherwise hand the window manager the program's
// name in its place.
void setApplicationNames();

// Monotonic seconds; waiting runs a nested event loop that sleeps until an event arrives
// or the time is up.
class QtEventClock : public EventClock {
public:
    QtEventClock();
    double now() override;
    void processEvents(double maxSeconds) override;
};

class QtPointer : public Pointer {
public:
    void set(int pointer) override;

private:
    bool hourglass_ = false;
};

// Starts programs, arguments as a list (no shell); opens addresses with the desktop. A
// program that ends with an error within the grace time counts as not started.
class QtLauncher : public Launcher {
public:
    explicit QtLauncher(int graceMs = 1500) : graceMs_(graceMs) {}
    bool start(const std::string& program, const std::vector<std::string>& args) override;
    void openAddress(const std::string& url) override;

private:
    int graceMs_;
};

}  // namespace nimbrel
