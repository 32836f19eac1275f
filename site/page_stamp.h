#pragma once
// What a page was when it was read, so that a page changed since is left alone.
#include <cstdint>

namespace nimbrel::site {

struct PageStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    unsigned mode = 0;
};

}  // namespace nimbrel::site
