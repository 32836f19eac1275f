/*
 * Writes a new file under a temporary name beside its destination and renames it into place
 * without replacing. The caller may choose the temporary name; an empty one means a random name
 * from mkostemp.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/paths.h"
#include "platform/rename.h"

namespace nimbrel {

SysError writeNewFile(const std::string& path, std::string_view bytes,
                      const std::string& temporary, unsigned mode)
{
    const std::string folder = parentOf(path).empty() ? std::string(".") : parentOf(path);
    std::string written = joinPath(folder, temporary.empty() ? ".nimbrel-new-XXXXXX" : temporary);
    // With a chosen name, O_EXCL makes the open fail if that name is taken. That failure returns
    // before any unlink, so the file already there is kept.
    const int fd = temporary.empty()
                       ? ::mkostemp(written.data(), O_CLOEXEC)
                       : ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0600);
    if (fd < 0)
        return SysError::fromErrno(errno);
    (void)::fchmod(fd, mode);  // a volume without modes (FAT) keeps the bytes all the same
    int error = 0;
    for (std::size_t done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so that the final name does not appear ahead of the data.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(written.c_str());
        return SysError::fromErrno(error);
    }
    const SysError moved = renameNoReplace(written, path);
    if (moved)
        ::unlink(written.c_str());
    return moved;
}

}  // namespace nimbrel
