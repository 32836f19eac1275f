#pragma once
// Reading a page whole, and replacing it whole without ever leaving it half-written.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sys_error.h"
#include "site/page_stamp.h"

namespace nimbrel::site {

// Reads the file at `path` (a link is not followed) into `bytes`, with its stamp.
SysError readPage(const std::string& path, std::string& bytes, PageStamp& stamp);

// The stamp of the file at `path` as it is now (a link is not followed).
SysError stampOf(const std::string& path, PageStamp& stamp);

// Whether `now` is the file that was read as `read`: the same size and time, and the same
// inode number where `inodes` (volumes that renumber their entries know a file by the rest).
bool sameFile(const PageStamp& now, const PageStamp& read, bool inodes = true);

// A page's new bytes, to be written to a new file beside it in the same folder, with the
// mode `mode` (and the old file's owner where that can be kept), and put in its place.
// Where the file system can, the new file is written at once without a name, so that a
// run that is killed leaves nothing behind; it must then be flushed with flushVolume()
// before commit(). Elsewhere commit() writes it under a temporary name no entry has,
// flushes it and renames it, one page at a time. A pending page never committed leaves
// no file.
class PendingPage {
public:
    // `bytes` are written at once, or copied to be written by commit().
    PendingPage(const std::string& path, std::string_view bytes, unsigned mode);
    ~PendingPage();
    PendingPage(PendingPage&& other) noexcept;
    PendingPage(const PendingPage&) = delete;
    PendingPage& operator=(const PendingPage&) = delete;
    PendingPage& operator=(PendingPage&&) = delete;

    const SysError& error() const { return error_; }
    // After commit(): the mode the page has where the volume did not keep the one asked
    // for (a share that refuses modes); -1 when it did.
    int modeNotKept() const { return modeKept_; }
    unsigned mode() const { return mode_; }
    bool needsVolumeFlush() const { return fd_ >= 0; }
    // How the new file is put in the page's place.
    struct Placing {
        // The new file's name beside the page until it is in place (a last name the caller
        // has recorded, so that a run stopped in between can find it); empty: one of its own.
        std::string temporary;
        // Where the volume cannot replace a file in one step: the recorded last name the
        // old file is given first. Then the new file takes the page's name, and only then is
        // the old file removed, so that a run stopped between any two steps leaves the old
        // bytes under one of the two names. Empty: the new file is renamed over the page.
        std::string backup;
        // The page as it was read: its name must still lead to that very file (its inode
        // number where `inodes`, else its size and time), or nothing is replaced.
        const PageStamp* read = nullptr;
        bool inodes = true;
    };
    // Puts the new file in the page's place. On failure the page is as it was and the new
    // file is gone. `replaced`, when given, receives a handle on the old file (or -1), so
    // that the caller decides when its space is given back. Renames, links and removals go
    // through the rename routine's calls table.
    SysError commit(const Placing& placing, int* replaced = nullptr);
    SysError commit(const std::string& temporary = {}, int* replaced = nullptr)
    {
        Placing placing;
        placing.temporary = temporary;
        return commit(placing, replaced);
    }

private:
    SysError writeNamed(const std::string& temporary);
    void noteMode();

    std::string path_;
    std::string temporary_;  // the new file's name, once it has one
    std::string bytes_;      // the new bytes, until a named file is written
    unsigned mode_ = 0;
    int fd_ = -1;            // the new file while it has no name
    SysError error_;
    int modeKept_ = -1;
};

// Closes handles on helper threads. Giving back a replaced file's space can take
// milliseconds (a volume mounted with online discard), and many at once take little longer
// than one. The destructor waits until every handle is closed.
class BackgroundCloser {
public:
    explicit BackgroundCloser(unsigned threads = 8);
    ~BackgroundCloser();
    BackgroundCloser(const BackgroundCloser&) = delete;
    BackgroundCloser& operator=(const BackgroundCloser&) = delete;

    void close(int fd);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<int> fds_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

// Makes everything written to the volume that holds `path` durable (one flush for many
// pending pages).
SysError flushVolume(const std::string& path);

}  // namespace nimbrel::site
