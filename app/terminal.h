#pragma once
// The command line's services on a terminal: messages printed, the terminal's bell.
#include <optional>
#include <string>

#include "platform/services.h"

namespace nimbrel {

// The failure being handled that nothing caught, as "Error N: description" (errno and
// the exception's text).
std::string unhandledFailureText();

// Rings the terminal's bell when standard error is a terminal.
void terminalBell();

// Every message goes to the terminal; given message boxes, it is also shown in a box.
// Without boxes a question is answered No.
class TerminalMessages : public MessageBoxes {
public:
    explicit TerminalMessages(MessageBoxes* boxes) : boxes_(boxes) {}
    int show(const std::string& text, Buttons buttons,
             const std::optional<std::string>& title) override;

private:
    MessageBoxes* boxes_;
};

// The default sound of a terminal: its bell, for a beep and for any sound file alike. It
// needs no sound library.
class TerminalBell : public Sound {
public:
    void playSync(const std::string&) override { terminalBell(); }
    void beep() override { terminalBell(); }
};

}  // namespace nimbrel
