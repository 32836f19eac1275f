#pragma once
// How the command line is read, whole, before anything is done: the window, names of files
// to rename, or options (site mode, --check, --undo, --help, --version, or a mistake).
#include <string>
#include <vector>

namespace nimbrel {

enum class CommandForm {
    Window,   // no word (or only empty ones): the window opens
    Files,    // the FILE form: `files` are its words (see RenameArguments)
    Options,  // at least one option before "--": runOptions reads them and says what is wrong
};

// Reads argv[1..]. Options count wherever they stand before "--", so "nimbrel MySite -n"
// renames nothing. Words that, joined by blanks, name an existing entry are that one
// name, as they always were for a name with blanks typed without quotes, unless the
// first of them is an option.
CommandForm commandForm(int argc, char** argv, std::vector<std::string>& files);

}  // namespace nimbrel
