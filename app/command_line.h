#pragma once
// The command-line mode: the files named on the command line (or dropped on the program's
// icon) are renamed to their lower-case names; "/?" shows the usage text.
#include <string>
#include <vector>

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

// The command line's arguments (argv[1..]), several files at once: each argument names
// one file, renamed in turn, with one message for each failure; the later files are
// renamed all the same. One argument, the usage switch, or arguments that joined by
// blanks name an existing entry (a name with blanks typed without quotes) go to
// GetCommandLine as one argument text. Returns 0 when every rename was done (or the usage
// shown), 1 when any failed.
int RenameArguments(const std::vector<std::string>& arguments, MessageBoxes& messages,
                    Sound& sound);

}  // namespace nimbrel
