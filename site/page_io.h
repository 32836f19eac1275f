#pragma once
// Reading a page whole, and replacing it whole without ever leaving it half-written.
#include <string>

#include "platform/sys_error.h"
#include "site/plan.h"

namespace nimbrel::site {

// Reads the file at `path` (a link is not followed) into `bytes`, with its stamp.
SysError readPage(const std::string& path, std::string& bytes, PageStamp& stamp);

// The stamp of the file at `path` as it is now (a link is not followed).
SysError stampOf(const std::string& path, PageStamp& stamp);

// Replaces the file at `path` by `bytes`: a new file beside it in the same folder (a
// temporary name no entry has), with the mode `mode` (and the owner of the old file when
// that can be kept), flushed to disk, then renamed over the old one. On failure the old
// file is as it was and no temporary file is left.
SysError replacePage(const std::string& path, const std::string& bytes, unsigned mode);

}  // namespace nimbrel::site
