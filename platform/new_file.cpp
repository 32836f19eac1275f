/*
 * Writes the bytes to a uniquely named file in the destination's own folder, syncs and closes it,
 * then renames it without replacing. A failure after creation unlinks the temporary file.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/rename.h"

namespace nimbrel {

SysError writeNewFile(const std::string& path, const std::string& bytes)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string temporary = folder + "/.nimbrel-new-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return SysError::fromErrno(errno);
    ::fchmod(fd, 0644);
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size() && error == 0) {
        // A write may take only part: if 4 of 10 bytes go out, the next round sends 6 from offset
        // 4. EINTR just repeats the round.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // close can still report a write error; an earlier error is kept instead.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return SysError::fromErrno(error);
    }
    const SysError moved = renameNoReplace(temporary, path);
    if (moved)
        ::unlink(temporary.c_str());
    return moved;
}

}  // namespace nimbrel
