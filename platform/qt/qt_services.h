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

// Short waits process the pending events at most 20 times a second. A pass makes two
// hundred waits a second; going through the event loop in each would cost more than the
// renames between them, and repaint the window each frame for names that flash by too
// fast to read. A click is handled and the window repainted at most 50 ms late, well
// within what a person notices as a delay.
class EventPacer {
public:
    static constexpr double kFrame = 0.016;     // a frame of a 60 Hz screen, about
    static constexpr double kInterval = 0.050;  // between two rounds of events
    // Processes the pending events when kInterval has passed since they last were; `now`
    // is monotonic seconds.
    void processDue(double now);
    // The events were processed some other way (a nested event loop) until `now`.
    void processedAt(double now) { last_ = now; }

private:
    double last_ = -1.0;
};

// Monotonic seconds. A wait of a frame or less processes the pending events when they are
// due (EventPacer), and sleeps the rest; a longer one runs a nested event
// loop that sleeps until an event arrives or the time is nearly up. Either way the wait
// ends on time, not a timer tick late.
class QtEventClock : public EventClock {
public:
    QtEventClock();
    double now() override;
    void processEvents(double maxSeconds) override;

private:
    EventPacer pacer_;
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
