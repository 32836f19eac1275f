#include "platform/real_path.h"

#include <cstdlib>

namespace nimbrel {

std::string realPathOf(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    std::string result(real);
    std::free(real);
    return result;
}

}  // namespace nimbrel
