#pragma once
// Reading and scanning a site's pages on several threads: each page is read whole on a
// thread of its own choosing and handed, with its stamp, to the caller's work, which must
// be safe to run on several threads at once (the scanner and the resolver are). The order
// of the results is the caller's business: it keeps one slot a page.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys_error.h"
#include "site/page_stamp.h"
#include "site/walk.h"

namespace nimbrel::site {

struct PagePoolOptions {
    // Called on the calling thread now and then with the pages done and their number.
    std::function<void(std::size_t done, std::size_t total)> progress;
    // Asked on the calling thread now and then; true stops the reading.
    std::function<bool()> cancelled;
    unsigned threads = 0;  // 0: one per processor (at most 8)
};

// Reads every page `pages[k]` (entries of `tree`) and calls `work(k, bytes, stamp, error)`
// with what reading gave (`bytes` may be moved from). False when cancelled: some pages
// were then not read.
bool readPages(const SiteTree& tree, const std::vector<int>& pages,
               const PagePoolOptions& options,
               const std::function<void(std::size_t k, std::string& bytes,
                                        const PageStamp& stamp, const SysError& error)>& work);

}  // namespace nimbrel::site
