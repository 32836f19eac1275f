#pragma once
// Symbolic links read and given a new target without ever being missing in between.
#include <string>
#include <string_view>

#include "platform/sys_error.h"

namespace nimbrel {

// The target of the symbolic link `name` in the open folder `dir` (a descriptor, or
// AT_FDCWD with a path), as the link holds it: bytes, never followed. EINVAL: not a link.
SysError readLinkAt(int dir, const std::string& name, std::string& target);

// Gives the symbolic link `name` in `dir` the target `target`, if it still holds
// `expected` (else ESTALE, and nothing is changed). A new link is made under `temporary`
// (a last name the caller chose and recorded beforehand, so that a run stopped half-way
// can find it) and renamed over the old one: the name always holds one of the two links.
// On failure the link is as it was and the temporary name is gone.
SysError retargetLinkAt(int dir, const std::string& name, std::string_view expected,
                        const std::string& target, const std::string& temporary);

}  // namespace nimbrel
