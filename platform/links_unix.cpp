#include "platform/links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace nimbrel {

SysError readLinkAt(int dir, const std::string& name, std::string& target)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return SysError::fromErrno(errno);
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return {};
        }
        buffer.resize(buffer.size() * 2);  // perhaps cut short: read it again
    }
}

SysError retargetLinkAt(int dir, const std::string& name, std::string_view expected,
                        const std::string& target, const std::string& temporary)
{
    std::string now;
    if (const SysError error = readLinkAt(dir, name, now))
        return error;
    if (now != expected)
        return {ESTALE, "the link was changed since it was read"};
    if (::symlinkat(target.c_str(), dir, temporary.c_str()) != 0)
        return SysError::fromErrno(errno);
    // Checked once more right before: what stands under the name now is still the link
    // that was read, not something put there meanwhile.
    if (readLinkAt(dir, name, now) || now != expected) {
        ::unlinkat(dir, temporary.c_str(), 0);
        return {ESTALE, "the link was changed since it was read"};
    }
    if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
        const SysError error = SysError::fromErrno(errno);
        ::unlinkat(dir, temporary.c_str(), 0);
        return error;
    }
    return {};
}

}  // namespace nimbrel
