// Every test program keeps the journals of the commands it runs in a state folder of its
// own, and its settings in a configuration folder of its own, never in the user's: private
// temporary folders, removed when the program ends. Programs it starts inherit them.
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace nimbrel::test {
namespace {

struct PrivateStateHome {
    TempDir folder;
    TempDir config;
    PrivateStateHome()
    {
        setenv("XDG_STATE_HOME", folder.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    }
};

const PrivateStateHome privateStateHome;

}  // namespace
}  // namespace nimbrel::test
