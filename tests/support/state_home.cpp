// Every test program keeps the journals of the commands it runs in a state folder of its
// own, never in the user's: a private temporary folder, removed when the program ends.
// Programs it starts inherit it.
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace nimbrel::test {
namespace {

struct PrivateStateHome {
    TempDir folder;
    PrivateStateHome() { setenv("XDG_STATE_HOME", folder.path().c_str(), 1); }
};

const PrivateStateHome privateStateHome;

}  // namespace
}  // namespace nimbrel::test
