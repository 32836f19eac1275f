#include "site/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/case_rules.h"

namespace nimbrel::site {

namespace {

struct Listed {
    std::string name;
    unsigned char type;
};

// The entries of one folder, as readdir gives them; errno-style failure in `error`.
std::vector<Listed> listFolder(const std::string& path, int& error)
{
    std::vector<Listed> listed;
    error = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) {
        error = errno;
        return listed;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode)    ? DT_DIR
                       : S_ISLNK(st.st_mode)  ? DT_LNK
                       : S_ISREG(st.st_mode)  ? DT_REG
                       : S_ISFIFO(st.st_mode) ? DT_FIFO
                       : S_ISSOCK(st.st_mode) ? DT_SOCK
                                              : DT_CHR;
        }
        listed.push_back({entry->d_name, type});
    }
    if (errno != 0)
        error = errno;
    return listed;
}

}  // namespace

SiteTree walkSite(const std::string& root, const std::function<bool()>& cancelled)
{
    SiteTree tree;
    tree.root = root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root;
    Entry top;
    top.folder = true;
    tree.entries.push_back(std::move(top));
    // Breadth first: the entries vector grows while folders are listed in order.
    for (std::size_t i = 0; i < tree.entries.size(); ++i) {
        if (!tree.entries[i].folder)
            continue;
        if (cancelled && cancelled())
            break;
        int error = 0;
        std::vector<Listed> listed = listFolder(tree.absolute(tree.entries[i].path), error);
        tree.entries[i].listed = error == 0;
        if (error != 0)
            tree.problems.push_back({tree.entries[i].path,
                                     "the folder could not be read: " +
                                         std::string(std::strerror(error))});
        std::sort(listed.begin(), listed.end(),
                  [](const Listed& a, const Listed& b) { return a.name < b.name; });
        for (Listed& item : listed) {
            Entry child;
            child.path = tree.entries[i].path.empty() ? item.name
                                                      : tree.entries[i].path + '/' + item.name;
            child.parent = static_cast<int>(i);
            child.folder = item.type == DT_DIR;
            child.link = item.type == DT_LNK;
            child.hidden = item.name[0] == '.' || tree.entries[i].hidden;
            child.special = !child.folder && !child.link && item.type != DT_REG &&
                            item.type != DT_UNKNOWN;
            child.kind = child.folder || child.link || child.special ? FileKind::Other
                                                                     : kindOfName(item.name);
            child.name = std::move(item.name);
            const int index = static_cast<int>(tree.entries.size());
            tree.entries.push_back(std::move(child));
            Entry& folder = tree.entries[i];
            folder.children.push_back(index);
            folder.byLowerName[LowerName(tree.entries[index].name)].push_back(index);
        }
    }
    return tree;
}

}  // namespace nimbrel::site
