#pragma once
// The rename passes on test doubles, over a fresh temporary folder: "Drive" and "Stick"
// inside it are listed as volumes (so their roots are refused like any drive's), "Program"
// is the program folder. The process's working folder is put back when the rig goes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/case_rules.h"
#include "engine/passes.h"
#include "platform/paths.h"
#include "support/doubles.h"
#include "support/temp_dir.h"

namespace nimbrel::test {

// A name the volume refuses once lowered: 255 bytes ending in U+023A, whose lower case
// takes a byte more, so the new name no longer fits NAME_MAX.
inline std::string tooLongOnceLowered(char lead)
{
    return std::string(NAME_MAX - 2, lead) + "\xC8\xBA";
}

// The folder-name pass's warning at a drive root.
inline const std::string kRootWarning =
    "Remember, doing the root of a drive will cuase Nimbrel to lockup! I will address this "
    "issue in version 2. In the mean while, please do not try to force Nimbrel into doing "
    "the root of a drive, with exception of the A:\\ drive.  Thanks. ";

// The folder names of `folder` (hidden ones left out) in the order the file system lists
// them.
inline std::vector<std::string> listingOrder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.' && e->d_type == DT_DIR)
                names.emplace_back(e->d_name);
        closedir(dir);
    }
    return names;
}

// Every entry below `folder`, as paths relative to it; folders end with "/".
inline void collectTree(const std::string& folder, const std::string& prefix,
                 std::vector<std::string>& out)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        const bool isDir = lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.emplace_back(name, isDir);
    }
    closedir(dir);
    for (const auto& [name, isDir] : entries) {
        out.push_back(prefix + name + (isDir ? "/" : ""));
        if (isDir)
            collectTree(folder + "/" + name, prefix + name + "/", out);
    }
}

inline std::vector<std::string> tree(const std::string& folder)
{
    std::vector<std::string> out;
    collectTree(folder, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string workingFolder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "/";
}

struct PassRig {
    std::string savedFolder = workingFolder();
    TempDir tmp;
    std::string drive = tmp.createDir("Drive");
    std::string stick = tmp.createDir("Stick");
    std::string program;
    Rig rig;
    RenamePasses passes{rig.ctx};

    // The program folder lies beside the drive, or on it. The temporary folder is made
    // inside `parent` when one is given (a mounted test volume, say).
    enum class ProgramFolder { Apart, OnTheDrive };
    explicit PassRig(ProgramFolder where = ProgramFolder::Apart, const std::string& parent = {})
        : tmp(temporaryParent(parent)),
          program(tmp.createDir(where == ProgramFolder::Apart ? "Program" : "Drive/Program")),
          rig({{"/", ""}, {drive, "DRIVE"}, {stick, "STICK"}}, program)
    {
    }
    static std::string temporaryParent(const std::string& parent)
    {
        if (!parent.empty())
            return parent;
        const char* base = std::getenv("TMPDIR");
        return base && *base ? base : "/tmp";
    }

    ~PassRig()
    {
        if (chdir(savedFolder.c_str()) != 0) {
        }
    }

    Lists& lists() { return rig.surface.lists(); }
    ScriptedMessages& messages() { return rig.messages; }
    FakeSurface& surface() { return rig.surface; }
    SharedState& state() { return rig.state; }

    // A path inside the drive.
    std::string at(const std::string& rel) const { return rel.empty() ? drive : drive + "/" + rel; }
    std::string createFile(const std::string& rel, const std::string& contents = "")
    {
        return tmp.createFile("Drive/" + rel, contents.empty() ? rel : contents);
    }
    std::string createDir(const std::string& rel) { return tmp.createDir("Drive/" + rel); }
    // The names in a folder of the drive, sorted byte for byte.
    std::vector<std::string> names(const std::string& rel = "") const
    {
        return tmp.names(rel.empty() ? "Drive" : "Drive/" + rel);
    }
    std::string read(const std::string& rel) const { return tmp.read("Drive/" + rel); }
    bool exists(const std::string& rel) const { return tmp.exists("Drive/" + rel); }
    // Checks that the file first called `original` in `folder` (of the drive) still holds
    // what it was created with, under its old name or its lower-case one.
    void expectKept(const std::string& folder, const std::string& original) const
    {
        const std::string prefix = folder.empty() ? "" : folder + "/";
        const std::string lowered = prefix + LowerName(original);
        const std::string now = exists(lowered) ? lowered : prefix + original;
        EXPECT_EQ(read(now), prefix + original) << now;
    }

    // Opens `folder` as the user does: its drive picked in the drive list, then the folder
    // opened in the folder list. Navigating changes no current folder.
    void open(const std::string& folder)
    {
        lists().selectDriveOf(folder);
        ASSERT_FALSE(lists().setTreeToDrive(lists().selectedDrive()));
        ASSERT_FALSE(lists().setTreePath(folder));
    }
    // Selects the file of that name in the file list.
    void select(const std::string& name)
    {
        const auto& files = lists().files();
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i] == name)
                lists().selectFile(static_cast<int>(i));
        ASSERT_EQ(lists().selectedFileName(), name);
    }

    std::string click() const { return joinPath(program, "click.wav"); }
    int clicks() const { return rig.sound.count(click()); }
    std::string currentFolder() const { return rig.folders.currentFolder(); }
    std::vector<std::string> messageTexts() const { return rig.messages.texts(); }
};

}  // namespace nimbrel::test
