#pragma once
// Volumes that refuse some calls, simulated on one thread: a seccomp filter refuses the
// no-replace flag of renameat2, hard links or mkdir there, so the rename routine's
// fallbacks run on an ordinary folder. No test framework in here.
#include <functional>
#include <ostream>
#include <string>

namespace nimbrel::test {

// What the rename may use, as volumes differ.
enum class Calls {
    All,                  // ext4 and the like
    NoFlag,               // RENAME_NOREPLACE refused (NFS): link for files, placeholder folders
    NoFlagNoLinks,        // and no hard links (exFAT through FUSE): placeholder files
    NoFlagNoLinksNoMkdir  // and no mkdir: folders by the check-then-rename last resort
};

const char* callsName(Calls calls);
void PrintTo(Calls calls, std::ostream* os);

// Installs the filter on the calling thread only. Returns why it could not, or "".
std::string refuseCalls(Calls calls);

// Runs `work` on a thread of its own that is refused `calls` (at once for Calls::All), so
// the filter ends with the thread. Returns why the filter could not be installed, or "".
std::string runRefused(Calls calls, const std::function<void()>& work);

}  // namespace nimbrel::test
