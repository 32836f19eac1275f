#include "app/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>

namespace nimbrel {

std::string unhandledFailureText()
{
    const int number = errno;
    std::string what = "unknown failure";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    }
    return "Error " + std::to_string(number) + ": " + what;
}

void terminalBell()
{
    if (isatty(STDERR_FILENO))
        std::fputs("\a", stderr);
}

int TerminalMessages::show(const std::string& text, Buttons buttons,
                           const std::optional<std::string>& title)
{
    std::cout << text << std::endl;
    if (boxes_)
        return boxes_->show(text, buttons, title);
    return buttons == Buttons::YesNo ? kAnswerNo : kAnswerOk;
}

}  // namespace nimbrel
