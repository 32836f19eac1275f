/*
 * Decides between two layouts by looking at the disk around the executable. runningProgramLayout
 * gathers the executable's folder, the compiled-in relative data folder and the per-user folder
 * from the environment, and programLayout chooses among them. The per-user path is only computed
 * here, not created.
 */
#include "platform/program_layout.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/paths.h"

#ifndef NIMBREL_DATA_FROM_BIN
#define NIMBREL_DATA_FROM_BIN "../share/nimbrel"
#endif

namespace nimbrel {

const char* const kDataFolderFromExecutable = NIMBREL_DATA_FROM_BIN;

namespace {

bool isFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    // Reached when HOME is unset or empty; "/" is the last resort, so the result is never empty.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

}  // namespace

std::string perUserFolder(const char* xdgDataHome, const std::string& home)
{
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    if (xdgDataHome && xdgDataHome[0] == '/')
        return joinPath(absolutePath("/", xdgDataHome), "nimbrel");
    return joinPath(absolutePath("/", joinPath(home, ".local/share")), "nimbrel");
}

ProgramLayout programLayout(const std::string& executableFolder,
                            const std::string& dataFromExecutable, const std::string& perUser)
{
    const ProgramLayout buildFolder{executableFolder, executableFolder, false};
    // Tested first, so a build folder wins even where a data folder also exists at the relative
    // path.
    if (exists(joinPath(executableFolder, "click.wav")))
        return buildFolder;
    // From /usr/bin, ../share/nimbrel gives /usr/share/nimbrel; an absolute value would be taken
    // as it is.
    const std::string data = absolutePath(executableFolder, dataFromExecutable);
    if (!isFolder(data))
        return buildFolder;
    return {perUser, data, true};
}

ProgramLayout runningProgramLayout()
{
    return programLayout(executableFolder(), kDataFolderFromExecutable,
                         perUserFolder(std::getenv("XDG_DATA_HOME"), homeFolder()));
}

}  // namespace nimbrel
