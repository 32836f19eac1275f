#pragma once
// The command line's options: site mode (--site, --dry-run), --undo, --help and --version.
// Options are recognised only as the leading words; "--" ends them.

namespace nimbrel {

// Whether the command line starts with an option (a word of "--" and more), so that
// runOptions handles it. "--" alone is not one: what follows it is a file name.
bool startsWithOption(int argc, char** argv);

// Runs the command line's options and returns the exit status: 0 done, 1 a run that
// failed or left something undone, 2 a command line that was not understood.
int runOptions(int argc, char** argv);

}  // namespace nimbrel
