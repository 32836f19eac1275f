#pragma once
// The real sound service: WAV files played through the desktop's sound server.
#include <functional>
#include <memory>

#include "platform/services.h"

namespace nimbrel {

// `bell` rings the system's default sound (the window program passes QApplication::beep,
// the terminal mode a terminal bell). beep() calls it, and so does playSync for an empty
// path or a file that is missing or cannot be read as sound. Without a sound server, or
// with one that does not answer, playSync is silent and returns within a few seconds at
// most (at once when nothing listens); it never prints and never asks anything.
std::unique_ptr<Sound> makeSystemSound(std::function<void()> bell);

}  // namespace nimbrel
