#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace nimbrel::test {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int err)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

// Removes `path` and everything below it that lies on device `dev`. Folders are made
// writable and searchable first, so a test may leave read-only folders behind.
void removeTree(const std::string& path, dev_t dev)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    if (st.st_dev != dev)
        return;  // a volume still mounted here: leave it alone
    ::chmod(path.c_str(), 0700);
    if (DIR* dir = ::opendir(path.c_str())) {
        std::vector<std::string> children;
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                children.push_back(path + '/' + entry->d_name);
        }
        ::closedir(dir);
        for (const std::string& child : children)
            removeTree(child, dev);
    }
    ::rmdir(path.c_str());
}

// Creates the folders of `path` that lie past its first `existing` bytes.
void makeDirs(const std::string& path, std::size_t existing)
{
    for (std::size_t slash = path.find('/', existing + 1); ;
         slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            fail("cannot create folder", prefix, errno);
        if (slash == std::string::npos)
            break;
    }
}

}  // namespace

namespace {

std::string temporaryBase()
{
    const char* base = std::getenv("TMPDIR");
    return (base && *base) ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(temporaryBase()) {}

TempDir::TempDir(const std::string& parent)
{
    std::string pattern = parent;
    while (pattern.size() > 1 && pattern.back() == '/')
        pattern.pop_back();
    pattern += "/nimbrel-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        fail("cannot create temporary folder", pattern, errno);
    path_ = pattern;
}

TempDir::~TempDir()
{
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0)
        removeTree(path_, st.st_dev);
}

std::string TempDir::path(const std::string& relPath) const
{
    return relPath.empty() ? path_ : path_ + '/' + relPath;
}

std::string TempDir::createFile(const std::string& relPath, const std::string& contents)
{
    const std::string full = path(relPath);
    const std::size_t slash = full.rfind('/');
    if (slash > path_.size())
        makeDirs(full.substr(0, slash), path_.size());
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create file", full, errno);
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            fail("cannot write file", full, err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        fail("cannot write file", full, errno);
    return full;
}

std::string TempDir::createDir(const std::string& relPath)
{
    const std::string full = path(relPath);
    makeDirs(full, path_.size());
    return full;
}

bool TempDir::exists(const std::string& relPath) const
{
    struct stat st;
    return ::lstat(path(relPath).c_str(), &st) == 0;
}

std::string TempDir::read(const std::string& relPath) const
{
    const std::string full = path(relPath);
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open file", full, errno);
    std::string contents;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            fail("cannot read file", full, err);
        }
        if (n == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

std::vector<std::string> TempDir::names(const std::string& relPath) const
{
    const std::string full = path(relPath);
    DIR* dir = ::opendir(full.c_str());
    if (!dir)
        fail("cannot list folder", full, errno);
    std::vector<std::string> result;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            result.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace nimbrel::test
