#include "site/page_pool.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "site/page_io.h"

namespace nimbrel::site {

bool readPages(const SiteTree& tree, const std::vector<int>& pages,
               const PagePoolOptions& options,
               const std::function<void(std::size_t k, std::string& bytes,
                                        const PageStamp& stamp, const SysError& error)>& work)
{
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> stop{false};
    auto run = [&](bool reporting) {
        std::string bytes;
        for (;;) {
            if (reporting) {
                if (options.cancelled && options.cancelled())
                    stop = true;
                if (options.progress)
                    options.progress(done.load(), pages.size());
            }
            if (stop)
                return;
            const std::size_t k = next++;
            if (k >= pages.size())
                return;
            PageStamp stamp;
            const SysError error = readPage(tree.absolute(tree.entries[pages[k]].path), bytes, stamp);
            work(k, bytes, stamp, error);
            ++done;
        }
    };
    unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, 8u);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(run, false);
    run(true);
    for (std::thread& helper : helpers)
        helper.join();
    if (stop)
        return false;
    if (options.progress)
        options.progress(done.load(), pages.size());
    return true;
}

}  // namespace nimbrel::site
