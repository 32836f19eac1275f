#include "engine/passes.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "engine/case_rules.h"
#include "engine/passes_internal.h"
#include "platform/paths.h"

namespace nimbrel {

namespace passes {

std::string withSeparator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

void showWhereLeft(Context& ctx, const SysError& error)
{
    if (error.where.empty())
        return;
    ctx.pointer.set(kPointerDefault);
    ctx.messages.show("Error " + std::to_string(error.number) + ": " + error.description,
                      Buttons::Ok);
}

std::vector<journal::NameChange> lowerAll(RenameFolder& folder,
                                          const std::vector<std::string>& names)
{
    std::vector<journal::NameChange> changes;
    changes.reserve(names.size());
    for (const std::string& name : names)
        changes.push_back({&folder, name, LowerName(name)});
    return changes;
}

std::vector<std::string> volumeRoots(Context& ctx)
{
    // The drive list is read now and then; a stick mounted since can already be reached
    // through the folder list. So the volumes as they are now count too.
    std::vector<std::string> roots;
    for (const Volume& volume : ctx.surface.lists().drives())
        roots.push_back(volume.root);
    for (const Volume& volume : ctx.folders.volumeSource().volumes())
        roots.push_back(volume.root);
    return roots;
}

std::vector<std::string> volumeRootsWithSeparator(Context& ctx)
{
    std::vector<std::string> roots = volumeRoots(ctx);
    for (std::string& root : roots)
        root = withSeparator(root);
    return roots;
}

namespace {

bool isFolder(int dir, const dirent& entry, Links links)
{
    if (entry.d_type == DT_DIR)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat st {};
    if (fstatat(dir, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return true;
    if (!S_ISLNK(st.st_mode) || links == Links::Skip)
        return false;
    return fstatat(dir, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

SysError readSubfolders(const std::string& folder, Links links, std::vector<std::string>& names)
{
    names.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return SysError::fromErrno(errno, folder);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry)
            break;
        if (entry->d_name[0] == '.')  // ".", ".." and hidden entries
            continue;
        if (isFolder(dirfd(dir.get()), *entry, links))
            names.emplace_back(entry->d_name);
    }
    if (errno != 0)
        return SysError::fromErrno(errno, folder);
    return {};
}

}  // namespace passes

RenamePasses::RenamePasses(Context& ctx) : ctx_(ctx) {}

}  // namespace nimbrel
