#pragma once
// Path texts: pure functions, no disk access.
#include <string>

namespace nimbrel {

// `folder` + "/" + `name`, without doubling a separator that `folder` already ends with.
std::string joinPath(const std::string& folder, const std::string& name);
// The folder part of `path` ("" for a bare name, "/" for a name in the root).
std::string parentOf(const std::string& path);
// The last name of `path`.
std::string lastNameOf(const std::string& path);
// `path` made absolute against `base` and tidied lexically: "." and ".." resolved, no
// doubled or trailing separators (but for "/"). Symbolic links are not followed.
std::string absolutePath(const std::string& base, const std::string& path);

}  // namespace nimbrel
