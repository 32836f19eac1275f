#include "engine/lists.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

#include "platform/paths.h"

namespace nimbrel {

namespace {

enum class Kind { File, Folder, Other };

Kind kindOf(int dirfd, const dirent* entry)
{
    switch (entry->d_type) {
    case DT_REG:
        return Kind::File;
    case DT_DIR:
        return Kind::Folder;
    case DT_LNK:
    case DT_UNKNOWN: {
        struct stat st {};
        if (fstatat(dirfd, entry->d_name, &st, 0) != 0)
            return entry->d_type == DT_LNK ? Kind::File : Kind::Other;  // a dangling link
        if (S_ISREG(st.st_mode))
            return Kind::File;
        return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
    }
    default:
        return Kind::Other;
    }
}

SysError readNames(const std::string& folder, Kind wanted, std::vector<std::string>& names)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return SysError::fromErrno(errno, folder);
    std::vector<std::string> found;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (kindOf(dirfd(dir.get()), entry) == wanted)
            found.emplace_back(name);
        errno = 0;
    }
    if (errno != 0)
        return SysError::fromErrno(errno, folder);
    std::sort(found.begin(), found.end(), listOrder);
    names = std::move(found);
    return {};
}

unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

bool listOrder(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = foldAscii(static_cast<unsigned char>(a[i]));
        const auto y = foldAscii(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

SysError readFileNames(const std::string& folder, std::vector<std::string>& names)
{
    return readNames(folder, Kind::File, names);
}

SysError readFolderNames(const std::string& folder, std::vector<std::string>& names)
{
    return readNames(folder, Kind::Folder, names);
}

Lists::Lists(Folders& folders) : folders_(folders)
{
    drives_ = folders_.volumeSource().volumes();
}

std::string Lists::selectedDrive() const
{
    if (driveIndex_ < 0 || driveIndex_ >= static_cast<int>(drives_.size()))
        return "/";
    return drives_[driveIndex_].root;
}

void Lists::rereadDrives()
{
    const std::string previous = selectedDrive();
    drives_ = folders_.volumeSource().volumes();
    driveIndex_ = 0;
    for (std::size_t i = 0; i < drives_.size(); ++i)
        if (drives_[i].root == previous)
            driveIndex_ = static_cast<int>(i);
    if (observer_)
        observer_->drivesChanged();
}

void Lists::selectDrive(int index)
{
    if (index < 0 || index >= static_cast<int>(drives_.size()))
        return;
    driveIndex_ = index;
    if (observer_)
        observer_->drivesChanged();
}

void Lists::selectDriveOf(const std::string& path)
{
    const std::string root = volumeRootOf(drives_, path);
    for (std::size_t i = 0; i < drives_.size(); ++i)
        if (drives_[i].root == root)
            selectDrive(static_cast<int>(i));
}

SysError Lists::readTree(const std::string& path, std::vector<FolderRow>& rows)
{
    std::vector<std::string> subfolders;
    if (SysError error = readFolderNames(path, subfolders))
        return error;
    rows.clear();
    // The chain from the volume's root down to the path.
    const std::string root = volumeRootOf(drives_, path);
    rows.push_back({root, root, 0, true});
    std::string walked = root;
    int depth = 1;
    if (path.size() > root.size()) {
        std::size_t i = root == "/" ? 1 : root.size() + 1;
        while (i <= path.size()) {
            auto next = path.find('/', i);
            if (next == std::string::npos)
                next = path.size();
            const std::string name = path.substr(i, next - i);
            if (!name.empty()) {
                walked = joinPath(walked, name);
                rows.push_back({name, walked, depth++, true});
            }
            i = next + 1;
        }
    }
    for (const auto& name : subfolders)
        rows.push_back({name, joinPath(path, name), depth, false});
    return {};
}

SysError Lists::setTreePath(const std::string& path)
{
    const std::string target = absolutePath(folders_.currentFolder(), path);
    std::vector<FolderRow> rows;
    if (SysError error = readTree(target, rows))
        return error;
    treePath_ = target;
    treeRows_ = std::move(rows);
    if (observer_)
        observer_->treeChanged();
    // The folder list's change moves the file list with it.
    return setFilePath(treePath_);
}

SysError Lists::setTreeToDrive(const std::string& root)
{
    return setTreePath(folders_.currentFolderOfDrive(root));
}

SysError Lists::rereadTree()
{
    std::vector<FolderRow> rows;
    if (SysError error = readTree(treePath_, rows))
        return error;
    treeRows_ = std::move(rows);
    if (observer_)
        observer_->treeChanged();
    return {};
}

SysError Lists::setFilePath(const std::string& path)
{
    const std::string target = absolutePath(folders_.currentFolder(), path);
    std::vector<std::string> names;
    if (SysError error = readFileNames(target, names))
        return error;
    filePath_ = target;
    files_ = std::move(names);
    selected_ = -1;
    if (observer_)
        observer_->filesChanged();
    return {};
}

SysError Lists::rereadFiles()
{
    std::vector<std::string> names;
    if (SysError error = readFileNames(filePath_, names))
        return error;
    // Keep the selection on the same entry where it is still listed.
    const std::string selected = selectedFileName();
    files_ = std::move(names);
    selected_ = -1;
    if (!selected.empty()) {
        const auto it = std::lower_bound(files_.begin(), files_.end(), selected, listOrder);
        if (it != files_.end() && *it == selected)
            selected_ = static_cast<int>(it - files_.begin());
    }
    if (observer_)
        observer_->filesChanged();
    return {};
}

void Lists::selectFile(int index)
{
    selected_ = (index >= 0 && index < static_cast<int>(files_.size())) ? index : -1;
}

std::string Lists::selectedFileName() const
{
    return selected_ >= 0 ? files_[selected_] : std::string();
}

}  // namespace nimbrel
