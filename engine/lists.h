#pragma once
// The three coupled lists of the main window, without widgets: the drive list, the folder
// list and the file list. They hold paths and names as bytes; the window only shows them.
// Moving the folder list moves the file list with it, as the window's lists do.
#include <memory>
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

// One read of a folder: its files (regular files and links to them, dot-files included;
// folders, sockets, fifos and devices left out) and the folders directly inside it, each
// in the list's stable sorted order.
struct FolderListing {
    std::vector<std::string> files;
    std::vector<std::string> folders;
};
SysError readFolderListing(const std::string& folder, FolderListing& listing);

// Reads the files of `folder` in the list's order.
SysError readFileNames(const std::string& folder, std::vector<std::string>& names);
// Reads the names of the folders directly inside `folder`, sorted the same way.
SysError readFolderNames(const std::string& folder, std::vector<std::string>& names);
// The list's order: letters compared without regard to case, ties broken byte for byte, so
// a name keeps its place when only its case changes.
bool listOrder(const std::string& a, const std::string& b);
// Sorts names into the list's order.
void sortInListOrder(std::vector<std::string>& names);

class Lists {
public:
    explicit Lists(Folders& folders);

    // While one of these lives, a folder is read from disk once: every list that shows it
    // takes that read. For a series of steps that point or re-read the lists with nothing
    // in between (no wait, no question, no rename), as start-up and a pass lining up its
    // lists do.
    class SharedReads {
    public:
        explicit SharedReads(Lists& lists) : lists_(lists) { ++lists_.sharing_; }
        ~SharedReads();
        SharedReads(const SharedReads&) = delete;
        SharedReads& operator=(const SharedReads&) = delete;

    private:
        Lists& lists_;
    };

    // Drops the shared read, for a step that let time pass (a message shown): the next
    // list reads from disk again, and that read is shared from then on.
    void forgetSharedRead();

    // RefreshLists: re-reads the folder list and the file list, one read for both when
    // they show the same folder, and repaints them.
    SysError reread();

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
    std::size_t fileCount() const { return files().size(); }
    const std::string& fileEntry(std::size_t i) const { return files()[i]; }
    const std::vector<std::string>& files() const { return fileListing_->files; }
    // The read the file list shows, kept alive as long as the caller holds it: a pass
    // takes its entries from it, whatever the list shows meanwhile.
    std::shared_ptr<const FolderListing> fileListing() const { return fileListing_; }
    int selectedFile() const { return selected_; }
    void selectFile(int index);
    // The selected entry's name; empty when none is selected.
    std::string selectedFileName() const;

    Folders& folders() { return folders_; }

private:
    using Listing = std::shared_ptr<const FolderListing>;
    // The listing of `path`: the shared read when there is one, else a read from disk.
    SysError listingOf(const std::string& path, Listing& listing);
    void treeRowsFor(const std::string& path, const FolderListing& listing,
                     std::vector<FolderRow>& rows) const;
    void takeFiles(Listing listing);

    Folders& folders_;
    int sharing_ = 0;
    std::string sharedPath_;
    Listing shared_;
    ListsObserver* observer_ = nullptr;
    std::vector<Volume> drives_;
    int driveIndex_ = 0;
    std::string treePath_;
    std::vector<FolderRow> treeRows_;
    std::string filePath_;
    Listing fileListing_;
    int selected_ = -1;
};

}  // namespace nimbrel
