#pragma once
// Folders that are never a website's folder, so that site mode never starts on them: the
// user's home and every folder above it, the system's folders, and folders without a page.
#include <string>
#include <vector>

namespace nimbrel {

// The user's home folders, as real paths: $HOME and the account's own (they can differ).
std::vector<std::string> homeFolders();

// Why `folder` (an absolute real path) can never be a website's folder, as a sentence for
// the user; empty when it can be one. `homes` are real paths. No disk work.
std::string neverASiteReason(const std::string& folder, const std::vector<std::string>& homes);

// Whether a page (.htm, .html, .xhtml, .shtml) lies anywhere below `folder`, as site mode
// walks it: hidden folders and links to folders are not entered. Stops at the first one.
bool holdsAPage(const std::string& folder);

}  // namespace nimbrel
