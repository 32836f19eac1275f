#pragma once
// Running the built program's site mode from the tests, and comparing trees byte for byte.
#include <map>
#include <string>
#include <vector>

namespace nimbrel::test {

struct ProgramResult {
    int status = -1;      // the exit status; 128 + the signal for a program that was killed
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs $NIMBREL_BIN with `args`, no display, no terminal, HOME pointing at a private folder
// (unless `env` names one), and the "NAME=value" entries of `env` added. Throws when the program cannot be started.
ProgramResult runNimbrel(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {});

// The same with a pseudo-terminal as the program's standard input, output and error, and
// `input` typed on it; `out` is what the terminal showed (both outputs, and the echo of
// what was typed). A "HOME=" entry of `env` replaces the private home.
ProgramResult runNimbrelInTerminal(const std::vector<std::string>& args,
                                   const std::string& input,
                                   const std::vector<std::string>& env = {});

// Every entry below `root`: relative path -> its kind and mode, and a file's contents or a
// link's target.
std::map<std::string, std::string> treeSnapshot(const std::string& root);

// A small site as made on a case-insensitive system: mixed-case names, and references
// that spell them in other ways, of every kind (pages in folders, a style sheet, an image
// map in SVG, root-relative and %20 references). Created below `root`.
void createMixedCaseSite(const std::string& root);

}  // namespace nimbrel::test
