#pragma once
// The viewer's disk work: reading a whole file with a size limit, and writing a file so
// that it either appears complete or not at all. Paths are native byte strings.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/sys_error.h"

namespace nimbrel {

// A file opened for reading; closed when the object goes, or earlier by close().
class InputFile {
public:
    InputFile() = default;
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path`. Only regular files are taken: a folder, a device or a pipe is refused
    // here, so reading never waits on a writer or runs without end.
    SysError open(const std::string& path);
    // Reads the file to its end. A file longer than `limit` bytes fails with EFBIG, before
    // reading when its size says so and at the limit when it grows meanwhile.
    SysError readAll(std::size_t limit, std::string& bytes);
    void close();
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Replaces (or creates) the file `target` with `pieces`, one after the other: writes a temporary file in
// `folder`, flushes it to disk and renames it over `target`. On any failure the
// temporary file is removed and `target` is as it was. `folder` must be the folder that
// holds `target`.
//
// Refused before anything is written: a `target` that is a folder (EISDIR), an existing
// `target` that the user may not write (the system's reason: read-only, immutable, ...),
// although the rename could replace it, and one whose mode lets nobody write it (EACCES,
// for root too). A symbolic link at `target` is replaced by the file; the file it pointed
// to stays untouched. A replaced file's permission bits carry over to the new one.
SysError replaceFile(const std::string& folder, const std::string& target,
                     std::initializer_list<std::string_view> pieces);

}  // namespace nimbrel
