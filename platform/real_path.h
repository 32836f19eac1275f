#pragma once
// The real path of an existing entry, asked of the disk.
#include <string>

namespace nimbrel {

// `path` with every symbolic link, "." and ".." resolved (realpath); empty when it cannot
// be worked out (errno then says why).
std::string realPathOf(const std::string& path);

}  // namespace nimbrel
