#include "engine/lists.h"

#include <algorithm>
#include <cstdint>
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

unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

SysError readFolderListing(const std::string& folder, FolderListing& listing)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return SysError::fromErrno(errno, folder);
    FolderListing found;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            switch (kindOf(dirfd(dir.get()), entry)) {
            case Kind::File:
                found.files.emplace_back(name);
                break;
            case Kind::Folder:
                found.folders.emplace_back(name);
                break;
            case Kind::Other:
                break;
            }
        }
        errno = 0;
    }
    if (errno != 0)
        return SysError::fromErrno(errno, folder);
    sortInListOrder(found.files);
    sortInListOrder(found.folders);
    listing = std::move(found);
    return {};
}

void sortInListOrder(std::vector<std::string>& names)
{
    // Each name's first sixteen letters, folded, as two numbers that compare in the list's
    // order: most comparisons are decided by integer comparisons, and only names that agree
    // in those letters are compared whole.
    struct Entry {
        std::uint64_t head[2];
        std::uint32_t index;
    };
    std::vector<Entry> entries(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        Entry& e = entries[i];
        for (std::size_t part = 0; part < 2; ++part) {
            std::uint64_t head = 0;
            for (std::size_t k = part * 8; k < part * 8 + 8; ++k) {
                const unsigned char c = k < name.size() ? foldAscii(static_cast<unsigned char>(name[k])) : 0;
                head = (head << 8) | c;
            }
            e.head[part] = head;
        }
        e.index = static_cast<std::uint32_t>(i);
    }
    std::sort(entries.begin(), entries.end(), [&names](const Entry& a, const Entry& b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        return listOrder(names[a.index], names[b.index]);
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Entry& e : entries)
        sorted.push_back(std::move(names[e.index]));
    names = std::move(sorted);
}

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
    FolderListing listing;
    if (SysError error = readFolderListing(folder, listing))
        return error;
    names = std::move(listing.files);
    return {};
}

SysError readFolderNames(const std::string& folder, std::vector<std::string>& names)
{
    FolderListing listing;
    if (SysError error = readFolderListing(folder, listing))
        return error;
    names = std::move(listing.folders);
    return {};
}

Lists::Lists(Folders& folders) : folders_(folders), fileListing_(std::make_shared<FolderListing>())
{
    drives_ = folders_.volumeSource().volumes();
}

Lists::SharedReads::~SharedReads()
{
    if (--lists_.sharing_ == 0)
        lists_.forgetSharedRead();
}

void Lists::forgetSharedRead()
{
    shared_.reset();
    sharedPath_.clear();
}

SysError Lists::listingOf(const std::string& path, Listing& listing)
{
    if (sharing_ > 0 && shared_ && sharedPath_ == path) {
        listing = shared_;
        return {};
    }
    auto read = std::make_shared<FolderListing>();
    if (SysError error = readFolderListing(path, *read))
        return error;
    listing = read;
    if (sharing_ > 0) {
        shared_ = std::move(read);
        sharedPath_ = path;
    }
    return {};
}

SysError Lists::reread()
{
    SharedReads once(*this);
    if (SysError error = rereadTree())
        return error;
    // The folder list's second repaint would show the same read again: nothing to do.
    return rereadFiles();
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

void Lists::treeRowsFor(const std::string& path, const FolderListing& listing,
                        std::vector<FolderRow>& rows) const
{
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
    for (const auto& name : listing.folders)
        rows.push_back({name, joinPath(path, name), depth, false});
}

SysError Lists::setTreePath(const std::string& path)
{
    // One read for the folder list and the file list that follows it.
    SharedReads once(*this);
    const std::string target = absolutePath(folders_.currentFolder(), path);
    Listing listing;
    if (SysError error = listingOf(target, listing))
        return error;
    std::vector<FolderRow> rows;
    treeRowsFor(target, *listing, rows);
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
    Listing listing;
    if (SysError error = listingOf(treePath_, listing))
        return error;
    std::vector<FolderRow> rows;
    treeRowsFor(treePath_, *listing, rows);
    treeRows_ = std::move(rows);
    if (observer_)
        observer_->treeChanged();
    return {};
}

SysError Lists::setFilePath(const std::string& path)
{
    const std::string target = absolutePath(folders_.currentFolder(), path);
    Listing listing;
    if (SysError error = listingOf(target, listing))
        return error;
    filePath_ = target;
    fileListing_ = std::move(listing);
    selected_ = -1;
    if (observer_)
        observer_->filesChanged();
    return {};
}

SysError Lists::rereadFiles()
{
    Listing listing;
    if (SysError error = listingOf(filePath_, listing))
        return error;
    // Keep the selection on the same entry where it is still listed.
    const std::string selected = selectedFileName();
    fileListing_ = std::move(listing);
    selected_ = -1;
    if (!selected.empty()) {
        const std::vector<std::string>& names = files();
        const auto it = std::lower_bound(names.begin(), names.end(), selected, listOrder);
        if (it != names.end() && *it == selected)
            selected_ = static_cast<int>(it - names.begin());
    }
    if (observer_)
        observer_->filesChanged();
    return {};
}

void Lists::selectFile(int index)
{
    selected_ = (index >= 0 && index < static_cast<int>(files().size())) ? index : -1;
}

std::string Lists::selectedFileName() const
{
    return selected_ >= 0 ? files()[selected_] : std::string();
}

}  // namespace nimbrel
