#pragma once
// The command-line mode: one file named on the command line (or dropped on the program's
// icon) is renamed to its lower-case name; "/?" shows the usage text.
#include <string>

#include "platform/services.h"

namespace nimbrel {

extern const char* const kUsageText;

// The argument text: the arguments joined by single blanks, as one string.
std::string argumentText(int argc, char** argv);

// Renames the file the argument text names, or shows the usage text. `oldName` and
// `newName` receive the names used. Returns the exit status: 0 done or usage shown,
// 1 when the rename failed (its number and description shown).
int GetCommandLine(const std::string& argument, MessageBoxes& messages, Sound& sound,
                   std::string& oldName, std::string& newName);

}  // namespace nimbrel
