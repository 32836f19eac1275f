#pragma once
// The command line's options: site mode (--site, --dry-run), --check, --undo, --help and
// --version. Options count wherever they stand before "--", which ends them (see
// options.h and command_form.h).

#include "app/options.h"

namespace nimbrel {

// Runs the command line's options and returns the exit status: 0 done, 1 a run that
// failed or left something undone, 2 a command line that was not understood.
int runOptions(int argc, char** argv);

}  // namespace nimbrel
