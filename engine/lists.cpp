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
    // Each name's first thirteen letters, folded, and its place in the listing packed into
    // one 128-bit number that sorts in the list's order as far as those letters go: the
    // sort compares plain integers. Names that agree in all thirteen are then put in order
    // by listOrder itself, run by run.
    using Key = unsigned __int128;
    constexpr std::size_t kIndexBits = 24;
    const std::size_t n = names.size();
    if (n >= (std::size_t{1} << kIndexBits)) {
        std::sort(names.begin(), names.end(), listOrder);
        return;
    }
    const auto folded = [](const std::string& name, std::size_t from, std::size_t count) {
        std::uint64_t bytes = 0;
        for (std::size_t k = from; k < from + count; ++k)
            bytes = (bytes << 8) | (k < name.size() ? foldAscii(static_cast<unsigned char>(name[k])) : 0);
        return bytes;
    };
    std::vector<Key> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t high = folded(names[i], 0, 8);
        const std::uint64_t low = (folded(names[i], 8, 5) << kIndexBits) | i;
        keys[i] = (static_cast<Key>(high) << 64) | low;
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> sorted;
    sorted.reserve(n);
    for (const Key key : keys)
        sorted.push_back(std::move(names[static_cast<std::size_t>(key) & ((1u << kIndexBits) - 1)]));
    for (std::size_t first = 0; first < n;) {
        std::size_t last = first + 1;
        while (last < n && (keys[last] >> kIndexBits) == (keys[first] >> kIndexBits))
            ++last;
        if (last - first > 1)
            std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(first),
                      sorted.begin() + static_cast<std::ptrdiff_t>(last), listOrder);
        first = last;
    }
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
