#pragma once
// Writing a file that did not exist, never half-written and never over another one.
#include <string>
#include <string_view>

#include "platform/sys_error.h"

namespace nimbrel {

// Writes `bytes` to the new file `path` with mode `mode`: under the name `temporary` in
// the same folder first (a last name the caller chose and recorded beforehand, so that a
// run stopped half-way can find it; empty: a name of its own), flushed, then renamed to
// `path` without replacing anything (EEXIST when `path` exists). On failure neither name
// is left.
SysError writeNewFile(const std::string& path, std::string_view bytes,
                      const std::string& temporary = {}, unsigned mode = 0644);

}  // namespace nimbrel
