#pragma once
// Helpers shared by the rename passes; not for use outside them.
#include <string>
#include <vector>

#include "engine/context.h"
#include "journal/rename_run.h"
#include "platform/sys_error.h"

namespace nimbrel::passes {

// `folder` with a separator at its end ("/" stays "/").
std::string withSeparator(const std::string& folder);

// The roots of the listed volumes and of those mounted now, as the lists report a folder
// ("/", "/media/STICK").
std::vector<std::string> volumeRoots(Context& ctx);
// The same roots with a separator at their end ("/", "/media/STICK/").
std::vector<std::string> volumeRootsWithSeparator(Context& ctx);

// After a rename that failed and left its entry under another name than the old and the
// new one (a temporary name, when another program took the name meanwhile): a message
// that says where it is, with the failure's number. Nothing for other failures.
void showWhereLeft(Context& ctx, const SysError& error);

// The renames that give every name of `names`, inside `folder`, its lower-case name: only
// the entry's own name is lowered, so it stays in its folder.
std::vector<journal::NameChange> lowerAll(RenameFolder& folder,
                                          const std::vector<std::string>& names);

// What a subfolder listing keeps of a symbolic link to a folder.
enum class Links { Skip, Keep };

// Reads the whole listing of `folder` first and keeps the folders in it, names as bytes,
// in the order the file system lists them. Hidden entries (a name starting with ".") and
// everything that is not a folder are left out, as are entries whose kind cannot be read.
// When the listing breaks off, `names` holds the folders read before it and the error is
// returned.
SysError readSubfolders(const std::string& folder, Links links, std::vector<std::string>& names);

}  // namespace nimbrel::passes
