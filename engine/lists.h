#pragma once
// The three coupled lists of the main window, without widgets: the drive list, the folder
// list and the file list. They hold paths and names as bytes; the window only shows them.
// Moving the folder list moves the file list with it, as the window's lists do.
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/sys_error.h"
#include "platform/volumes.h"

namespace nimbrel {

class ListsObserver {
public:
    virtual ~ListsObserver() = default;
    virtual void drivesChanged() = 0;
    virtual void treeChanged() = 0;
    virtual void filesChanged() = 0;
};

// The folder entries shown in the folder list: the chain from the drive's root down to
// the list's path (open), then the path's subfolders.
struct FolderRow {
    std::string name;  // shown text; the root row shows the whole root path
    std::string path;  // full path
    int depth = 0;
    bool open = false;
};

// Reads the files of `folder` (regular files and links to them, dot-files included;
// folders, sockets, fifos and devices left out) in the list's stable sorted order.
SysError readFileNames(const std::string& folder, std::vector<std::string>& names);
// Reads the names of the folders directly inside `folder`, sorted the same way.
SysError readFolderNames(const std::string& folder, std::vector<std::string>& names);
// The list's order: letters compared without regard to case, ties broken byte for byte, so
// a name keeps its place when only its case changes.
bool listOrder(const std::string& a, const std::string& b);

class Lists {
public:
    explicit Lists(Folders& folders);

    void setObserver(ListsObserver* observer) { observer_ = observer; }

    // Drive list (DiskDrv).
    const std::vector<Volume>& drives() const { return drives_; }
    int driveIndex() const { return driveIndex_; }
    std::string selectedDrive() const;  // root of the current entry
    void rereadDrives();                // keeps the current entry where it is still listed
    void selectDrive(int index);        // what the user picked; moves nothing else
    void selectDriveOf(const std::string& path);

    // Folder list (TreeDir). Setting the path re-reads it and points the file list at it;
    // on failure nothing changes.
    const std::string& treePath() const { return treePath_; }
    const std::vector<FolderRow>& treeRows() const { return treeRows_; }
    SysError setTreePath(const std::string& path);
    // Points the folder list at the folder last made current on the drive `root`.
    SysError setTreeToDrive(const std::string& root);
    SysError rereadTree();

    // File list (FileFlb).
    const std::string& filePath() const { return filePath_; }
    SysError setFilePath(const std::string& path);
    SysError rereadFiles();
    std::size_t fileCount() const { return files_.size(); }
    const std::string& fileEntry(std::size_t i) const { return files_[i]; }
    const std::vector<std::string>& files() const { return files_; }
    int selectedFile() const { return selected_; }
    void selectFile(int index);
    // The selected entry's name; empty when none is selected.
    std::string selectedFileName() const;

    Folders& folders() { return folders_; }

private:
    SysError readTree(const std::string& path, std::vector<FolderRow>& rows);

    Folders& folders_;
    ListsObserver* observer_ = nullptr;
    std::vector<Volume> drives_;
    int driveIndex_ = 0;
    std::string treePath_;
    std::vector<FolderRow> treeRows_;
    std::string filePath_;
    std::vector<std::string> files_;
    int selected_ = -1;
};

}  // namespace nimbrel
