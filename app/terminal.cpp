#include "app/terminal.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>

#include "app/command_line.h"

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

bool startedFromTerminal()
{
    return isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO);
}

bool canAsk() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool askYes(const std::string& question, std::ostream& out)
{
    out << question << ' ' << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        out << std::endl;
        return false;
    }
    const std::size_t start = answer.find_first_not_of(" \t");
    const std::size_t end = answer.find_last_not_of(" \t\r");
    answer = start == std::string::npos ? "" : answer.substr(start, end + 1 - start);
    for (char& c : answer)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return answer == "y" || answer == "yes";
}

int TerminalMessages::show(const std::string& text, Buttons buttons,
                           const std::optional<std::string>& title)
{
    if (text == kUsageText)
        std::cout << text << std::endl;
    else
        std::cerr << "nimbrel: " << text << std::endl;
    if (boxes_)
        return boxes_->show(text, buttons, title);
    return buttons == Buttons::YesNo ? kAnswerNo : kAnswerOk;
}

}  // namespace nimbrel
