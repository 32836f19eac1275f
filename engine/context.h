#pragma once
// Everything a command works with: the services, the main window's surface and the
// program's shared state.
#include <string>

#include "engine/surface.h"
#include "platform/folders.h"
#include "platform/services.h"

namespace nimbrel {

// State shared between the main window's commands.
struct SharedState {
    int SkipMixed = 0;           // 1: the current-folder pass skips mixed-case names
    bool PassCancelled = false;  // the last current-folder pass was declined
    std::string OldName;         // the name the last rename started from
    std::string NewName;         // the lower-case name it produced
};

struct Context {
    MessageBoxes& messages;
    Sound& sound;
    EventClock& clock;
    Pointer& pointer;
    Launcher& launcher;
    Folders& folders;
    Surface& surface;
    SharedState& state;
};

}  // namespace nimbrel
