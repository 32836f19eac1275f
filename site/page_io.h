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
    bool needsVolumeFlush() const { return fd_ >= 0; }
    // Renames the new file over the page, giving it first the name `temporary` beside the
    // page (a last name the caller has recorded, so that a run stopped in between can find
    // it), or one of its own when empty. On failure the page is as it was and the new file
    // is gone. `replaced`, when given, receives a handle on the old file (or -1), so that the
    // caller decides when its space is given back.
    SysError commit(const std::string& temporary = {}, int* replaced = nullptr);

private:
    SysError writeNamed(const std::string& temporary);

    std::string path_;
    std::string temporary_;  // the new file's name, once it has one
    std::string bytes_;      // the new bytes, until a named file is written
    unsigned mode_ = 0;
    int fd_ = -1;            // the new file while it has no name
    SysError error_;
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
