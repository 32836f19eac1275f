#pragma once
// Writing a file that must not exist yet, whole or not at all.
#include <string>

#include "platform/sys_error.h"

namespace nimbrel {

// Writes `bytes` to a new file `path` (mode 0644): to a temporary
// file beside it first, flushed, then moved to its name without replacing anything, so
// that no half-written file is left and no file is replaced (EEXIST when `path` exists).
SysError writeNewFile(const std::string& path, const std::string& bytes);

}  // namespace nimbrel
