#pragma once
// The command line's services on a terminal: messages printed, the terminal's bell.
#include <optional>
#include <ostream>
#include <string>

#include "platform/services.h"

namespace nimbrel {

// The failure being handled that nothing caught, as "Error N: description" (errno and
// the exception's text).
std::string unhandledFailureText();

// Rings the terminal's bell when standard error is a terminal.
void terminalBell();

// Whether the program was started from a terminal: standard input, output or error is
// one. Files dropped on the icon and the desktop's menu start it without.
bool startedFromTerminal();

// Whether a question can be asked and answered: standard input and output are terminals.
bool canAsk();

// Prints `question` on `out` and reads the answer from standard input: true for "y" or
// "yes" in any case, false for anything else and for the end of input.
bool askYes(const std::string& question, std::ostream& out);

// Every message goes to the terminal: the usage text to standard output, everything else
// (a failure) to standard error after "nimbrel: ". Given message boxes, it is also shown in
// a box. Without boxes a question is answered No.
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
